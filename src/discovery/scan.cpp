#include "discovery/scan.h"

#include <algorithm>
#include <cctype>

#include "discovery/path_rules.h"
#include "discovery/walk.h"

namespace {

std::string lowerCase(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

bool isSupportedFormat(std::string_view extension)
{
    return std::find(supportedFormats.begin(), supportedFormats.end(), extension) != supportedFormats.end();
}

std::chrono::system_clock::time_point modificationTime(const struct stat& info)
{
    auto sinceEpoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

} // namespace

Result<std::vector<AudioFile>> scanAudioFiles(const Config& config)
{
    Result<std::vector<AudioFile>> result;
    auto visitEntry = [&](const std::string& path, const struct stat* info, MaybeError failure) -> MaybeError {
        if (failure) {
            return failure;
        }
        if (S_ISDIR(info->st_mode)) {
            return std::nullopt;
        }
        std::string format = lowerCase(extensionOf(path));
        if (isSupportedFormat(format)) {
            result.value.push_back({path, std::move(format), info->st_size, modificationTime(*info)});
        }
        return std::nullopt;
    };
    result.error = walkTree(config.InputDir, config.Recursive, visitEntry);
    return result;
}
