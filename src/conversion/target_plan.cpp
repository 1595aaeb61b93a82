#include "conversion/target_plan.h"

#include <map>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

#include "discovery/output_path.h"
#include "discovery/path_rules.h"

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

// Inputs by the spellings and the inodes that name them; the first file of the list wins.
struct InputIndex {
    std::unordered_map<std::string, const AudioFile*> byPath;
    std::map<FileIdentity, const AudioFile*> byIdentity;

    const AudioFile* find(const std::string& path) const
    {
        if (auto found = byPath.find(cleanPath(path)); found != byPath.end()) {
            return found->second;
        }
        struct stat info{};
        if (stat(path.c_str(), &info) != 0) {
            return nullptr;
        }
        auto found = byIdentity.find({info.st_dev, info.st_ino});
        return found == byIdentity.end() ? nullptr : found->second;
    }
};

InputIndex indexInputs(const std::vector<AudioFile>& files)
{
    InputIndex index;
    for (const AudioFile& file : files) {
        index.byPath.emplace(cleanPath(file.Path), &file);
        // Followed like the encoder follows it: writing through a link reaches its target.
        struct stat info{};
        if (stat(file.Path.c_str(), &info) == 0) {
            index.byIdentity.emplace(FileIdentity{info.st_dev, info.st_ino}, &file);
        }
    }
    return index;
}

} // namespace

std::vector<PlannedConversion> planTargets(const std::vector<AudioFile>& files, const Config& config)
{
    InputIndex inputs = indexInputs(files);
    std::unordered_map<std::string, const AudioFile*> claimedBy;
    std::vector<PlannedConversion> plan;
    plan.reserve(files.size());
    for (const AudioFile& file : files) {
        PlannedConversion planned{getOutputPath(file.Path, config), std::nullopt};
        if (const AudioFile* input = inputs.find(planned.target)) {
            planned.refusal = Error{"target " + planned.target + " would overwrite input " + input->Path};
        } else if (auto [claim, isNew] = claimedBy.emplace(planned.target, &file); !isNew) {
            planned.refusal = Error{"target " + planned.target + " is also the target of " + claim->second->Path};
        }
        plan.push_back(std::move(planned));
    }
    return plan;
}
