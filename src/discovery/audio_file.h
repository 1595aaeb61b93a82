#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Extensions accepted as audio input, lower case with their dot.
inline constexpr std::array<std::string_view, 7> supportedFormats{
    ".mp3", ".wav", ".flac", ".ogg", ".m4a", ".aac", ".wma",
};

// The member of supportedFormats that extension is in any letter case; empty for none.
std::string_view supportedFormatOf(std::string_view extension);

// One accepted input file, as the walk examined it (a symbolic link's own size and time).
struct AudioFile {
    std::string Path;
    std::string_view Format; // The extension in lower case: a member of supportedFormats, not a copy.
    int64_t Size = 0;
    std::chrono::system_clock::time_point Modified;
    uint32_t Mode = 0; // Its type and permissions, as the walk saw them (a link as a link).
};
