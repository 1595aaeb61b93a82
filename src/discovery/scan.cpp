/*
 * Lists the audio files below an input directory by handing a visitor to the tree walk. The
 * visitor makes a record of each entry with a wanted extension, passes over directories, and
 * returns any failure it is given. The paths that patterns left out are collected by the walk and
 * narrowed afterwards by the same extension test, so both lists follow one rule.
 */
#include "discovery/scan.h"

#include <sys/stat.h>

#include "discovery/walk.h"
#include "support/path_rules.h"

namespace {

std::chrono::system_clock::time_point modificationTime(const timespec& modified)
{
    // The sum is in nanoseconds; the cast below is needed where the system clock counts in coarser
    // steps, and drops the finer part.
    auto sinceEpoch = std::chrono::seconds(modified.tv_sec) + std::chrono::nanoseconds(modified.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

// The output directory, when it exists apart from the inputs' own: a folder inside the
// library holds targets, never originals.
std::optional<NodeId> outputDirectory(const std::string& outputDir)
{
    struct stat info {};
    // stat follows links, so an output directory given through a link is known by the directory it
    // leads to. One that does not exist yet gives the walk nothing to leave out.
    if (outputDir == "." || stat(outputDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return nodeOf(info);
}

} // namespace

WalkSettings walkSettingsOf(const Config& config)
{
    return {config.InputDir, config.OutputDir, config.Recursive, config.Exclude, copyExtensions(config.CopyExtensions)};
}

Result<std::vector<AudioFile>> scanAudioFiles(const WalkSettings& walk, std::vector<std::string>* leftOut)
{
    std::vector<AudioFile> files;
    auto isListed = [&](std::string_view path) {
        std::string_view extension = extensionOf(path);
        return !supportedFormatOf(extension).empty() || isCopiedExtension(extension, walk.Copied);
    };
    auto visitEntry = [&](const std::string& path, const EntryStatus* status, MaybeError failure) -> MaybeError {
        // This has to come before status is used: the pointer is followed only when there is no
        // failure.
        if (failure) {
            return failure;
        }
        if (S_ISDIR(status->Mode)) {
            return std::nullopt;
        }
        if (isListed(path)) {
            files.push_back({path, status->Mode, supportedFormatOf(extensionOf(path)), status->Size,
                             modificationTime(status->Modified)});
        }
        return std::nullopt;
    };
    std::vector<std::string> excluded;
    if (MaybeError error = walkTree(walk.InputDir, walk.Recursive, makeExclusions(walk.Exclude), visitEntry,
                                    leftOut ? &excluded : nullptr, outputDirectory(walk.OutputDir))) {
        return *error;
    }
    if (leftOut) {
        // Drops the paths that would not have been listed even without a pattern. The caller's
        // vector is replaced, not added to, and only after the walk has succeeded; on an error it
        // stays as it was.
        std::erase_if(excluded, [&](const std::string& path) { return !isListed(path); });
        *leftOut = std::move(excluded);
    }
    return files;
}
