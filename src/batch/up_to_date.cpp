#include "batch/up_to_date.h"

#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "encoder/target_check.h"
#include "media/audio_duration.h"
#include "media/ogg_stream.h"
#include "support/byte_order.h"
#include "support/file_identity.h"
#include "support/path_rules.h"
#include "support/read_only_file.h"

namespace {

// More than the largest Ogg page (65,307 bytes), so each end holds a whole page.
constexpr size_t endSize = 1 << 16;

struct InputStat {
    int64_t Size;
    int64_t ModifiedNs;
};

// The input's size and modification time: the walk's, unless it saw a link rather than the file.
std::optional<InputStat> inputStat(const AudioFile& file)
{
    if (file.Mode != 0 && !S_ISLNK(file.Mode)) {
        return InputStat{
            file.Size, std::chrono::duration_cast<std::chrono::nanoseconds>(file.Modified.time_since_epoch()).count()};
    }
    struct stat info {};
    if (stat(file.Path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return InputStat{info.st_size, nanosecondsOf(info.st_mtim)};
}

std::vector<uint8_t> readAt(int fd, uint64_t offset, size_t size)
{
    std::vector<uint8_t> bytes(size);
    Result<size_t> count = readFullyAt(fd, offset, bytes.data(), bytes.size(), "");
    bytes.resize(count.error() ? 0 : count.value());
    return bytes;
}

// The stream's first page, fed to check, which then knows its serial number and pre-skip.
bool firstPageWhole(OggStreamCheck& check, const std::vector<uint8_t>& head)
{
    size_t size = oggPageSize(head.data(), head.size());
    if (head.size() < 4 || std::memcmp(head.data(), "OggS", 4) != 0 || size == 0 || size > head.size()) {
        return false;
    }
    feedOggStream(check, head.data(), size);
    return !check.fault && check.pages == 1;
}

// The end-of-stream page of check's stream that ends the file, its granule taken into check.
bool lastPageWhole(OggStreamCheck& check, const std::vector<uint8_t>& tail)
{
    for (size_t at = tail.size() < oggHeaderSize ? 0 : tail.size() - oggHeaderSize + 1; at-- > 0;) {
        const uint8_t* page = tail.data() + at;
        if (std::memcmp(page, "OggS", 4) != 0 || oggPageSize(page, tail.size() - at) != tail.size() - at) {
            continue;
        }
        if (!oggPageChecksumMatches(page, tail.size() - at) || (page[5] & oggEndsStream) == 0 ||
            littleEndian(page + 14, 4) != check.serial) {
            return false;
        }
        check.lastGranule = littleEndian(page + 6, 8);
        return true;
    }
    return false;
}

} // namespace

bool isUpToDate(const AudioFile& file, const std::string& target)
{
    ReadOnlyFile opened(target);
    struct stat info {};
    if (opened.fd < 0 || fstat(opened.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    std::optional<InputStat> input = inputStat(file);
    if (!input || nanosecondsOf(info.st_mtim) < input->ModifiedNs) {
        return false;
    }
    auto size = static_cast<uint64_t>(info.st_size);
    OggStreamCheck check;
    if (!firstPageWhole(check, readAt(opened.fd, 0, endSize)) ||
        !lastPageWhole(check, readAt(opened.fd, size - std::min<uint64_t>(size, endSize), endSize))) {
        return false;
    }
    std::optional<double> seconds = opusStreamSeconds(check);
    if (!seconds) {
        return true;
    }
    std::optional<HeaderLength> stated = fileHeaderLength(file.Path, supportedFormatOf(extensionOf(file.Path)));
    return !stated || !checkInputLength(*seconds, *stated, target, file.Path);
}

bool isCopyCurrent(const AudioFile& file, const std::string& target)
{
    struct stat info {};
    std::optional<InputStat> input = inputStat(file);
    return input && stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == input->Size &&
           nanosecondsOf(info.st_mtim) == input->ModifiedNs;
}
