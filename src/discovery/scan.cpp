#include "discovery/scan.h"

#include <sys/stat.h>

#include "discovery/path_rules.h"
#include "discovery/walk.h"

namespace {

std::chrono::system_clock::time_point modificationTime(const timespec& modified)
{
    auto sinceEpoch = std::chrono::seconds(modified.tv_sec) + std::chrono::nanoseconds(modified.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

} // namespace

Result<std::vector<AudioFile>> scanAudioFiles(const Config& config)
{
    std::vector<AudioFile> files;
    std::vector<std::string> copied = copyExtensions(config.CopyExtensions);
    auto visitEntry = [&](const std::string& path, const EntryStatus* status, MaybeError failure) -> MaybeError {
        if (failure) {
            return failure;
        }
        if (S_ISDIR(status->mode)) {
            return std::nullopt;
        }
        std::string_view extension = extensionOf(path);
        std::string_view format = supportedFormatOf(extension);
        if (!format.empty() || isCopiedExtension(extension, copied)) {
            files.push_back({path, format, status->size, modificationTime(status->modified), status->mode});
        }
        return std::nullopt;
    };
    if (MaybeError error = walkTree(config.InputDir, config.Recursive, visitEntry)) {
        return *error;
    }
    return files;
}
