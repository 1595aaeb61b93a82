#include "encoder/target_check.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "media/ogg_stream.h"
#include "support/format.h"
#include "support/read_only_file.h"
#include "support/system_error.h"

namespace {

bool beginsLikeOgg(const uint8_t* data, size_t size)
{
    return size >= oggCapture.size() && std::memcmp(data, oggCapture.data(), oggCapture.size()) == 0;
}

// The stream's first page, fed to check, which then knows its serial number and pre-skip.
bool firstPageWhole(OggStreamCheck& check, const Bytes& head)
{
    size_t size = oggPageSize(head.data(), head.size());
    if (size == 0 || size > head.size() || !mayBeginOggPage(head.data(), head.size())) {
        return false;
    }
    feedOggStream(check, head.data(), size);
    return !check.Fault && check.Pages == 1;
}

// The end-of-stream page of check's stream that ends the file, its granule taken into check.
bool lastPageWhole(OggStreamCheck& check, const Bytes& tail)
{
    std::optional<OggPagePlace> last = lastOggPage(tail, [](const OggPageHeader&) { return true; });
    if (!last || last->At + last->Size != tail.size() || (last->Header.Flags & oggEndsStream) == 0 ||
        last->Header.Serial != check.Serial) {
        return false;
    }
    check.LastGranule = last->Header.Granule;
    return true;
}

Result<TargetStream> faulty(const std::string& name, const std::string& fault)
{
    return Error{"output " + name + " " + fault};
}

Result<TargetStream> failed(Error error)
{
    return error;
}

// Encoders pad and trim each end by a few milliseconds (MP3's gapless trimming, AAC's priming,
// Opus's pre-skip); what a cut input loses is far more.
double lengthTolerance(double seconds)
{
    return std::max(0.5, seconds * 0.01);
}

// An estimate is off by a few percent (a bit rate varies, tags and pictures share the bytes); a file cut short or
// an encoder that stopped early is off by far more.
bool isNearEstimate(double targetSeconds, double estimate)
{
    return std::abs(targetSeconds - estimate) <= 2 ||
           (targetSeconds >= estimate * 0.9 && targetSeconds <= estimate * 1.1);
}

} // namespace

Result<TargetStream> checkTarget(int fd, const std::string& name)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return failed(systemError("fstat", name, errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return faulty(name, "is not a regular file");
    }
    if (info.st_size == 0) {
        return faulty(name, "is empty");
    }
    static constexpr size_t chunk = 1 << 16;
    std::vector<uint8_t> buffer(chunk);
    OggStreamCheck stream;
    for (uint64_t offset = 0;; offset += chunk) {
        Result<size_t> count = readFullyAt(fd, offset, buffer.data(), buffer.size(), name);
        if (count.error()) {
            return failed(*count.error());
        }
        // Both formats are Ogg: zeros left by a lost write, or any other file, are not a target.
        if (offset == 0 && !beginsLikeOgg(buffer.data(), count.value())) {
            return faulty(name, "is not an Ogg stream");
        }
        feedOggStream(stream, buffer.data(), count.value());
        if (count.value() < buffer.size() || stream.Fault) {
            break;
        }
    }
    if (MaybeError fault = finishOggStream(stream)) {
        return faulty(name, fault->Text);
    }
    return TargetStream{opusStreamSeconds(stream)};
}

Result<TargetStream> checkTargetFile(const std::string& path)
{
    ReadOnlyFile file(path);
    if (file.Fd < 0) {
        return errno == ENOENT ? faulty(path, "is missing") : failed(systemError("open", path, errno));
    }
    return checkTarget(file.Fd, path);
}

MaybeError checkLength(double targetSeconds, const HeaderLength& input, const std::string& target,
                       const std::string& inputPath)
{
    std::string lengths = "output " + target + " is " + formatFixed(targetSeconds, 2) + " s long, but " + inputPath;
    if (input.Exact) {
        if (std::abs(targetSeconds - input.Seconds) <= lengthTolerance(input.Seconds)) {
            return std::nullopt;
        }
        return Error{lengths + " says " + formatFixed(input.Seconds, 2) + " s"};
    }
    if (isNearEstimate(targetSeconds, input.Seconds)) {
        return std::nullopt;
    }
    return Error{lengths + " suggests about " + formatFixed(input.Seconds, 2) + " s"};
}

bool endsShowWholeTarget(const MediaFile& file, const Bytes& head, const std::string& target,
                         const std::string& inputPath, std::string_view inputFormat)
{
    OggStreamCheck check;
    uint64_t tailAt = file.Size - std::min<uint64_t>(file.Size, targetEndSize);
    if (!firstPageWhole(check, head) || !lastPageWhole(check, readBytes(file, tailAt, targetEndSize))) {
        return false;
    }
    std::optional<double> seconds = opusStreamSeconds(check);
    if (!seconds) {
        return false; // A Vorbis stream, or any other, is no target of ours.
    }
    std::optional<HeaderLength> stated = fileHeaderLength(inputPath, inputFormat);
    return !stated || !checkInputLength(*seconds, *stated, target, inputPath);
}

MaybeError checkInputLength(double targetSeconds, const HeaderLength& input, const std::string& target,
                            const std::string& inputPath)
{
    MaybeError error = checkLength(targetSeconds, input, target, inputPath);
    if (!error) {
        return error;
    }
    std::optional<HeaderLength> walked = fileWalkedOggLength(inputPath);
    return walked ? checkLength(targetSeconds, *walked, target, inputPath) : error;
}
