#include "conversion/target_plan.h"

#include <map>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

#include "discovery/output_path.h"

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

// Followed like the encoder follows it: writing through a link reaches what it points to.
bool identify(const std::string& path, FileIdentity& identity)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    identity = {info.st_dev, info.st_ino};
    return true;
}

// Every input by device and inode, which catches any spelling of its path; the first file
// of the list wins.
std::map<FileIdentity, const AudioFile*> indexInputs(const std::vector<AudioFile>& files)
{
    std::map<FileIdentity, const AudioFile*> inputs;
    for (const AudioFile& file : files) {
        if (FileIdentity identity; identify(file.Path, identity)) {
            inputs.emplace(identity, &file);
        }
    }
    return inputs;
}

// The input that path names, if any.
const AudioFile* inputAt(const std::string& path, const std::map<FileIdentity, const AudioFile*>& inputs)
{
    FileIdentity identity;
    if (!identify(path, identity)) {
        return nullptr;
    }
    auto found = inputs.find(identity);
    return found == inputs.end() ? nullptr : found->second;
}

} // namespace

std::vector<PlannedConversion> planTargets(const std::vector<AudioFile>& files, const Config& config)
{
    std::vector<PlannedConversion> plan;
    plan.reserve(files.size());
    for (const AudioFile& file : files) {
        plan.push_back({getOutputPath(file.Path, config), std::nullopt});
    }
    std::map<FileIdentity, const AudioFile*> inputs = indexInputs(files);
    // Views into plan, which no longer changes size.
    std::unordered_map<std::string_view, const AudioFile*> claimedBy;
    for (size_t i = 0; i < files.size(); ++i) {
        PlannedConversion& planned = plan[i];
        if (const AudioFile* input = inputAt(planned.target, inputs)) {
            planned.refusal = Error{"target " + planned.target + " would overwrite input " + input->Path};
        } else if (auto [claim, isNew] = claimedBy.emplace(planned.target, &files[i]); !isNew) {
            planned.refusal = Error{"target " + planned.target + " is also the target of " + claim->second->Path};
        }
    }
    return plan;
}
