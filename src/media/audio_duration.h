#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/read_at.h"

// Seconds of audio that a file's header states.
struct HeaderLength {
    double Seconds;
    // Stated outright: a WAV's data size, FLAC's sample count, an MP4 or ASF duration, an Ogg stream's last
    // granule, an MP3's frame count. A constant bit rate over the file's bytes (MP3 without such a count, ADTS)
    // or a WAV whose writer left its size open is an estimate.
    bool Exact;
};

// The length that the header states, for a file of size bytes in format (a member of supportedFormats, lower case
// with its dot, e.g. ".mp3"); nothing when the header states none or is not what the format says. The container
// is told by its own magic bytes where it has them, so a file misnamed is read for what it is. Only a few small
// reads near the start and the end: this runs for every file of a library before any encode.
std::optional<HeaderLength> headerLength(const ReadAt& read, uint64_t size, std::string_view format);

// The same for the file at path: nothing unless it is a regular file (symbolic links followed) that can be opened.
std::optional<HeaderLength> fileHeaderLength(const std::string& path, std::string_view format);
