#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/result.h"

// What a target records of the file it was made from, as the first four comments of its
// OpusTags header: enough to tell its own earlier target from someone else's file, and a song
// whose original is gone from an orphan.
struct SourceRecord {
    std::string Source; // KALVON_SOURCE: the input's path relative to the target's directory, bytes as they are.
    int64_t SourceSize = 0;       // KALVON_SOURCE_STAT, when the encode began.
    int64_t SourceModifiedNs = 0; // KALVON_SOURCE_STAT, when the encode began.
    std::string Settings;         // KALVON_SETTINGS: the encoder arguments that shape the audio, one line.
    bool OriginalGone = false;    // KALVON_ORIGINAL: "gone" once kalvon removed the original, else "kept".
};

// The record's four comments, in the order they go first in the list.
std::vector<std::string> sourceRecordComments(const SourceRecord& record);

// The record among comments; nothing when they carry no KALVON_SOURCE (or one of the four is
// malformed).
std::optional<SourceRecord> findSourceRecord(const std::vector<std::string>& comments);

// Whether comment is one of the four the record writes (their keys in any letter case), so that
// those the input carried are replaced.
bool isSourceRecordComment(std::string_view comment);

// The record of the Ogg Opus file open at fd, read from its first pages only; nothing when it
// has none. Errors read "read NAME: reason" or "NAME: the stream ...".
Result<std::optional<SourceRecord>> readSourceRecord(int fd, const std::string& name);
