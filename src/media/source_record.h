#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/opus_comments.h"
#include "support/error.h"
#include "support/result.h"

// What a target records of the file it was made from, as the first four comments of its
// OpusTags header: enough to tell its own earlier target from someone else's file, and a song
// whose original is gone from an orphan.
struct SourceRecord {
    std::string Source;     // KALVON_SOURCE: the input's path relative to the target's directory, bytes as they are.
    int64_t SourceSize = 0; // KALVON_SOURCE_STAT, when the encode began.
    int64_t SourceModifiedNs = 0; // KALVON_SOURCE_STAT, when the encode began.
    std::string Settings;         // KALVON_SETTINGS: the encoder arguments that shape the audio, one line.
    bool OriginalGone = false;    // KALVON_ORIGINAL: "gone" once kalvon removed the original, else "kept".
    bool operator==(const SourceRecord&) const = default;
};

// The record's four comments, in the order they go first in the list.
std::vector<std::string> sourceRecordComments(const SourceRecord& record);

// Puts the record's comments first in comments, in place of any the list had.
void placeSourceRecord(std::vector<std::string>& comments, const SourceRecord& record);

// The record among comments; nothing when they carry no KALVON_SOURCE (or one of the four is
// malformed).
std::optional<SourceRecord> findSourceRecord(const std::vector<std::string>& comments);

// Whether comment is one of the four the record writes (their keys in any letter case), so that
// those the input carried are replaced.
bool isSourceRecordComment(std::string_view comment);

// The record of the Ogg Opus file open at fd, read from its first pages only; nothing when it
// has none. Errors read "read NAME: reason" or "NAME: the stream ...".
Result<std::optional<SourceRecord>> readSourceRecord(int fd, const std::string& name);

// The same from a reader of the file (see media/opus_comments.h), which may hold its first
// bytes already.
Result<std::optional<SourceRecord>> readSourceRecord(const ReadAt& read, const std::string& name);

// One page of a stream as it is to be written over its old self.
struct PageOverwrite {
    uint64_t Offset = 0;
    std::vector<uint8_t> Page;
};

// The page that holds the record's KALVON_ORIGINAL=kept with "gone" in place of "kept" and its
// checksum made anew: the page keeps its length, so it is written over the old one as it is.
// Nothing when the record says gone already. Errors are reasons: "it has no record of its
// source", "the stream ...", "read NAME: reason".
Result<std::optional<PageOverwrite>> originalGonePage(int fd, const std::string& name);

// Writes originalGonePage at its place in one write and puts it on stable storage, so that a
// crash leaves either the old page or the new one, or a page whose checksum fails. Errors are
// reasons, as above, or the system's text for a failed write or sync ("no space left on device").
MaybeError markOriginalGone(int fd, const std::string& name);
