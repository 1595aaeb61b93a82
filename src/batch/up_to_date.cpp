/*
 * Decides from a target's record, its ends and the file times whether it still matches its input.
 * examineTarget opens the target once, reads its head, takes the record through it and has the
 * judge name the owner; currency comes last, because isCurrent weighs either the record or the
 * times depending on that owner. Copies go another way: isCopyCurrent compares size and time
 * alone, and copyTargetOwner compares the records of both files before it asks the judge.
 */
#include "batch/up_to_date.h"

#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "encoder/target_check.h"
#include "media/opus_comments.h"
#include "support/file_identity.h"
#include "support/path_rules.h"
#include "support/read_only_file.h"

namespace {

struct InputStat {
    int64_t Size;
    int64_t ModifiedNs;
};

// The input's size and modification time: the walk's, unless it saw a link rather than the file.
std::optional<InputStat> inputStat(const AudioFile& file)
{
    // Mode 0 marks a file that was not walked, so its Size and Modified are not used either.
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

// Serves the first bytes from what was read already, the rest from the file.
ReadAt headFirst(const std::vector<uint8_t>& head, int fd, const std::string& name)
{
    // The reader holds head and name by reference, so both must outlive it.
    return [&head, fd, &name](uint64_t offset, uint8_t* into, size_t length) -> Result<size_t> {
        bool whole = head.size() < targetEndSize; // The file ends within it.
        // A read that crosses the end of head goes to the file as a whole, unless the file ends
        // there too.
        if (offset + length > head.size() && !whole) {
            return readFullyAt(fd, offset, into, length, name);
        }
        if (offset >= head.size()) {
            return size_t{0}; // An empty head holds no bytes to copy from, not even a pointer.
        }
        // Cuts a read short at the end of the file: with 100 bytes in all, 20 asked for at offset
        // 90 give 10.
        size_t count = std::min<size_t>(length, head.size() - offset);
        std::memcpy(into, head.data() + offset, count);
        return count;
    };
}

bool isCurrent(const ExistingTarget& existing, const std::optional<SourceRecord>& record, const InputStat& input,
               const std::string& settings, const struct stat& info)
{
    if (existing.OwnedBy == Owner::ThisInput) {
        // ThisInput is returned only for a target with a record, so the dereference holds. Times
        // must be equal, not just newer: an input put back with an older date also counts as
        // changed.
        return record->SourceSize == input.Size && record->SourceModifiedNs == input.ModifiedNs &&
               record->Settings == settings;
    }
    // Without a record only the times are left to compare, and a target as old as its input still
    // passes.
    return existing.OwnedBy == Owner::Unrecorded && nanosecondsOf(info.st_mtim) >= input.ModifiedNs;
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
    std::vector<uint8_t> head = readBytes(whole, 0, targetEndSize);
    Result<std::optional<SourceRecord>> record = readSourceRecord(headFirst(head, opened->Fd.get(), target), target);
    std::optional<SourceRecord> found = record.error() ? std::nullopt : record.value();
    existing.OwnedBy = judge.ownerOf(target, found, file.Path, &existing.Other);
    if (update) {
        std::optional<InputStat> input = inputStat(file);
        // The comparisons run first, so the ends are checked only for a target that is otherwise
        // current.
        existing.UpToDate =
            input && isCurrent(existing, found, *input, settings, opened->Info) &&
            endsShowWholeTarget(whole, head, target, file.Path, supportedFormatOf(extensionOf(file.Path)));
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
    // A copy carries whatever record its input has, so equal records do not point to another
    // file's target.
    if (!there || there == recordAt(file.Path)) {
        return Owner::Unrecorded;
    }
    return judge.ownerOf(target, there, file.Path, &other);
}
