#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/audio_file.h"
#include "discovery/source_path.h"
#include "media/source_record.h"

// Whom a file that stands at a target's path belongs to, as its record of the source tells.
enum class Owner : uint8_t {
    ThisInput,  // This input's earlier target.
    OtherInput, // The target of another file, which exists.
    OnlyCopy,   // The target of a file that is gone, and that kalvon removed: the only copy of its song.
    Orphan,     // The target of a file that is gone, removed by someone else: a copy of nothing.
    Unrecorded, // It records no source: another program's file, or a target older than the record.
};

// The one place that judges whether a file belongs to an input: a target belongs to the input
// its KALVON_SOURCE, resolved from the target's directory, names. Directories are resolved once
// for all the judgements it makes (one judge to a thread).
class OwnerJudge {
public:
    // Whom the file at target, which records record (or nothing), belongs to of the file at
    // inputPath (empty: of no input, as the walk asks). other, when given, receives the path
    // of the source it names, resolved.
    Owner ownerOf(const std::string& target, const std::optional<SourceRecord>& record, const std::string& inputPath,
                  std::string* other = nullptr);

    // The resolved path of the file at path (see PathResolver::file), or nothing.
    std::optional<std::string> resolvedFile(const std::string& path);

    // The path from the working directory to resolved, as "realpath --relative-to=." prints it.
    std::string fromWorkingDirectory(const std::string& resolved);

private:
    PathResolver paths;
};

// The record of the regular file at path; nothing when it has none or cannot be read.
std::optional<SourceRecord> recordAt(const std::string& path);

// The source the file at target records, from the working directory; nothing when it records
// none. For messages, after the plan judged the file.
std::optional<std::string> recordedSourceOf(const std::string& target);

// Leaves out of files each .ogg that is a target whose source exists: an earlier run's output is
// never taken for an original, beside its input or in a folder inside the library.
void leaveOutTargets(std::vector<AudioFile>& files);
