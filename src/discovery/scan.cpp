#include "discovery/scan.h"

#include <sys/stat.h>

#include "discovery/walk.h"
#include "support/path_rules.h"

namespace {

std::chrono::system_clock::time_point modificationTime(const timespec& modified)
{
    auto sinceEpoch = std::chrono::seconds(modified.tv_sec) + std::chrono::nanoseconds(modified.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

// The output directory, when it exists apart from the inputs' own: a folder inside the
// library holds targets, never originals.
std::optional<NodeId> outputDirectory(const Config& config)
{
    struct stat info {};
    if (config.OutputDir == "." || stat(config.OutputDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return nodeOf(info);
}

} // namespace

Result<std::vector<AudioFile>> scanAudioFiles(const Config& config, std::vector<std::string>* leftOut)
{
    std::vector<AudioFile> files;
    std::vector<std::string> copied = copyExtensions(config.CopyExtensions);
    auto isListed = [&](std::string_view path) {
        std::string_view extension = extensionOf(path);
        return !supportedFormatOf(extension).empty() || isCopiedExtension(extension, copied);
    };
    auto visitEntry = [&](const std::string& path, const EntryStatus* status, MaybeError failure) -> MaybeError {
        if (failure) {
            return failure;
        }
        if (S_ISDIR(status->mode)) {
            return std::nullopt;
        }
        if (isListed(path)) {
            files.push_back({path, supportedFormatOf(extensionOf(path)), status->size,
                             modificationTime(status->modified), status->mode});
        }
        return std::nullopt;
    };
    std::vector<std::string> excluded;
    if (MaybeError error = walkTree(config.InputDir, config.Recursive, makeExclusions(config.Exclude), visitEntry,
                                    leftOut ? &excluded : nullptr, outputDirectory(config))) {
        return *error;
    }
    if (leftOut) {
        std::erase_if(excluded, [&](const std::string& path) { return !isListed(path); });
        *leftOut = std::move(excluded);
    }
    return files;
}
