#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/container.h"
#include "media/read_at.h"

// Seconds of audio that a file's header states.
struct HeaderLength {
    double Seconds;
    // Stated outright: a PCM or float WAV's data size, a WAV's `fact` sample count, FLAC's sample count, an MP4
    // duration less its edit list's start, an ASF duration, an Ogg stream's granule positions from its first data
    // page to its last, an MP3's frame count where the bytes it counts are the file's. Everything else is an
    // estimate: a bit rate over the file's bytes (MP3 without such a count, ADTS, a compressed WAV), a WAV whose
    // writer left its size open, MP3s or Ogg streams one after another, an Ogg file of several streams.
    bool Exact;
};

// What one look at a file's header finds: the length it states (see headerLength), and the
// container the file begins with (Id3 where a tag comes first; Unknown where it was not told).
struct HeaderLook {
    std::optional<HeaderLength> Length;
    Container Found = Container::Unknown;
};

HeaderLook headerLook(const ReadAt& read, uint64_t size, std::string_view format);

// The length that the header states, for a file of size bytes in format (a member of supportedFormats, lower case
// with its dot, e.g. ".mp3"); nothing when the header states none or is not what the format says. The container
// is told by its own magic bytes where it has them, so a file misnamed is read for what it is. Only a few small
// reads near the start and the end: this runs for every file of a library before any encode.
std::optional<HeaderLength> headerLength(const ReadAt& read, uint64_t size, std::string_view format);

// The same for the file at path: nothing unless it is a regular file (symbolic links followed) that can be opened.
// With seenRegular (the walk saw a regular file there, not a link), its type is not looked up again before the
// open, which never blocks; the descriptor is checked all the same. fileHeaderLook keeps the container too.
std::optional<HeaderLength> fileHeaderLength(const std::string& path, std::string_view format,
                                             bool seenRegular = false);
HeaderLook fileHeaderLook(const std::string& path, std::string_view format, bool seenRegular = false);

// The length of an Ogg file of size bytes, read page by page from its start to its end, for when its ends do not
// tell the whole: a chain of streams one after another ends with the last one's length. Every link of a chain
// counts; a chain is an estimate, a file of one stream exact. Nothing unless the file begins with an Ogg page.
// Reads every page's header: for a second look, not for every file of a library.
std::optional<HeaderLength> walkedOggLength(const ReadAt& read, uint64_t size);

// The same for the file at path.
std::optional<HeaderLength> fileWalkedOggLength(const std::string& path);
