#include "batch/up_to_date.h"

#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "encoder/target_check.h"
#include "media/audio_duration.h"
#include "media/ogg_stream.h"
#include "media/opus_comments.h"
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

// Serves the first bytes from what was read already, the rest from the file.
ReadAt headFirst(const std::vector<uint8_t>& head, int fd, const std::string& name)
{
    return [&head, fd, &name](uint64_t offset, uint8_t* into, size_t length) -> Result<size_t> {
        bool whole = head.size() < endSize; // The file ends within it.
        if (offset + length > head.size() && !whole) {
            return readFullyAt(fd, offset, into, length, name);
        }
        size_t count = offset >= head.size() ? 0 : std::min<size_t>(length, head.size() - offset);
        std::memcpy(into, head.data() + std::min<size_t>(offset, head.size()), count);
        return count;
    };
}

// A whole Opus stream at both ends, as long as the input's header says where it says so outright.
bool wholeAndAsLong(const AudioFile& file, const std::string& target, const MediaFile& opened,
                    const std::vector<uint8_t>& head)
{
    OggStreamCheck check;
    if (!firstPageWhole(check, head) ||
        !lastPageWhole(check, readBytes(opened, opened.Size - std::min<uint64_t>(opened.Size, endSize), endSize))) {
        return false;
    }
    std::optional<double> seconds = opusStreamSeconds(check);
    if (!seconds) {
        return false; // A Vorbis stream, or any other, is no target of ours.
    }
    std::optional<HeaderLength> stated = fileHeaderLength(file.Path, supportedFormatOf(extensionOf(file.Path)));
    return !stated || !checkInputLength(*seconds, *stated, target, file.Path);
}

bool isCurrent(const ExistingTarget& existing, const std::optional<SourceRecord>& record, const InputStat& input,
               const std::string& settings, const struct stat& info)
{
    if (existing.owner == Owner::ThisInput) {
        return record->SourceSize == input.Size && record->SourceModifiedNs == input.ModifiedNs &&
               record->Settings == settings;
    }
    return existing.owner == Owner::Unrecorded && nanosecondsOf(info.st_mtim) >= input.ModifiedNs;
}

} // namespace

ExistingTarget examineTarget(const AudioFile& file, const std::string& target, const std::string& settings, bool update,
                             OwnerJudge& judge)
{
    ExistingTarget existing;
    std::optional<RegularFile> opened = openRegularFile(target);
    if (!opened) {
        return existing;
    }
    ReadAt read = fileReader(opened->Fd.get(), target);
    MediaFile whole{read, opened->Size};
    std::vector<uint8_t> head = readBytes(whole, 0, endSize);
    Result<std::optional<SourceRecord>> record = readSourceRecord(headFirst(head, opened->Fd.get(), target), target);
    std::optional<SourceRecord> found = record.error() ? std::nullopt : record.value();
    existing.owner = judge.ownerOf(target, found, file.Path, &existing.other);
    if (update) {
        std::optional<InputStat> input = inputStat(file);
        existing.upToDate = input && isCurrent(existing, found, *input, settings, opened->Info) &&
                            wholeAndAsLong(file, target, whole, head);
    }
    return existing;
}

bool isCopyCurrent(const AudioFile& file, const std::string& target)
{
    struct stat info {};
    std::optional<InputStat> input = inputStat(file);
    return input && stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == input->Size &&
           nanosecondsOf(info.st_mtim) == input->ModifiedNs;
}

Owner copyTargetOwner(const AudioFile& file, const std::string& target, OwnerJudge& judge, std::string& other)
{
    std::optional<SourceRecord> there = recordAt(target);
    if (!there || there == recordAt(file.Path)) {
        return Owner::Unrecorded;
    }
    return judge.ownerOf(target, there, file.Path, &other);
}
