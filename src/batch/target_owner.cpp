/*
 * Reads the source record out of a target, resolves the source it names and compares that file
 * with an input. recordAt supplies the record and OwnerJudge::ownerOf gives the verdict;
 * recordedSourceOf and leaveOutTargets chain the two without an input, one to get the source's
 * path, the other to drop targets from a list. A judge keeps its resolver between calls, so
 * leaveOutTargets makes one for each chunk instead of sharing it.
 */
#include "batch/target_owner.h"

#include <algorithm>
#include <sys/stat.h>

#include "support/path_rules.h"
#include "support/read_only_file.h"
#include "support/threads.h"

std::optional<SourceRecord> recordAt(const std::string& path)
{
    std::optional<RegularFile> file = openRegularFile(path);
    if (!file) {
        return std::nullopt;
    }
    Result<std::optional<SourceRecord>> record = readSourceRecord(file->Fd.get(), path);
    // A record that fails to read counts as none, so ownerOf calls such a file Unrecorded.
    return record.error() ? std::nullopt : record.value();
}

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

Owner OwnerJudge::ownerOf(const std::string& target, const std::optional<SourceRecord>& record,
                          const std::string& inputPath, std::string* other)
{
    if (!record) {
        return Owner::Unrecorded;
    }
    Result<std::string> source = sourceNamedBy(target, record->Source, paths);
    if (source.error()) {
        return record->OriginalGone ? Owner::OnlyCopy : Owner::Orphan;
    }
    // Filled before the verdict, so the caller gets the path even when the source turns out to be
    // gone.
    if (other) {
        *other = source.value();
    }
    std::optional<std::string> input = inputPath.empty() ? std::nullopt : resolvedFile(inputPath);
    // Equal resolved paths settle it without a stat of the source.
    if (input && *input == source.value()) {
        return Owner::ThisInput;
    }
    struct stat named {};
    if (stat(source.value().c_str(), &named) != 0) {
        return record->OriginalGone ? Owner::OnlyCopy : Owner::Orphan;
    }
    // Another spelling of the same file (a directory that folds case, a hard link) is this input.
    struct stat given {};
    bool same = !inputPath.empty() && stat(inputPath.c_str(), &given) == 0 && sameFile(named, given);
    return same ? Owner::ThisInput : Owner::OtherInput;
}

std::optional<std::string> OwnerJudge::resolvedFile(const std::string& path)
{
    Result<std::string> resolved = paths.file(path);
    return resolved.error() ? std::nullopt : std::optional<std::string>(resolved.value());
}

std::string OwnerJudge::fromWorkingDirectory(const std::string& resolved)
{
    Result<std::string> here = paths.directory(".");
    return here.error() ? resolved : relativePath(here.value(), resolved);
}

std::optional<std::string> recordedSourceOf(const std::string& target)
{
    std::optional<SourceRecord> record = recordAt(target);
    if (!record) {
        return std::nullopt;
    }
    OwnerJudge judge;
    std::string source;
    // The verdict is dropped; the call is made for the path it stores in source.
    judge.ownerOf(target, record, "", &source);
    return judge.fromWorkingDirectory(source);
}

void leaveOutTargets(std::vector<AudioFile>& files)
{
    // Only a .ogg can be both: an .opus is no input.
    std::vector<uint32_t> oggs;
    for (uint32_t i = 0; i < files.size(); ++i) {
        if (files[i].Format == ".ogg") {
            oggs.push_back(i);
        }
    }
    // One byte for each file, not vector<bool>, whose packed bits threads could not write side by
    // side.
    std::vector<uint8_t> target(files.size());
    size_t chunks = std::clamp<size_t>(oggs.size() / 1024, 1, std::min<size_t>(8, usableProcessors()));
    runOnThreads(oggs.empty() ? 0 : chunks, [&](size_t chunk) {
        OwnerJudge judge;
        // Neighbouring chunks share a bound, so no index is skipped or done twice: 3000 files make
        // 2 chunks, 0 to 1499 and 1500 to 2999.
        for (size_t i = oggs.size() * chunk / chunks; i < oggs.size() * (chunk + 1) / chunks; ++i) {
            const std::string& path = files[oggs[i]].Path;
            std::optional<SourceRecord> record = recordAt(path);
            // With no input given, OtherInput means just that the named source exists.
            target[oggs[i]] = record && judge.ownerOf(path, record, "") == Owner::OtherInput ? 1 : 0;
        }
    });
    size_t index = 0;
    // The flags are matched by position, so files must keep its order and size until here.
    std::erase_if(files, [&](const AudioFile&) { return target[index++] != 0; });
}
