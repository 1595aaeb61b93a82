#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Extensions accepted as audio input, lower case with their dot.
inline constexpr std::array<std::string_view, 7> supportedFormats{
    ".mp3", ".wav", ".flac", ".ogg", ".m4a", ".aac", ".wma",
};

// The member of supportedFormats that extension is in any letter case; empty for none.
std::string_view supportedFormatOf(std::string_view extension);

// The extensions of a -copy list such as "opus,MP3": lower case, each with its dot, empty
// elements left out.
std::vector<std::string> copyExtensions(std::string_view list);

// Whether extension is one of copied (from copyExtensions) in any letter case.
bool isCopiedExtension(std::string_view extension, const std::vector<std::string>& copied);

// A member of supportedFormats, or none, held in one byte where a list of a million files keeps
// one each; it reads as its text, and converts from it.
class AudioFormat {
public:
    AudioFormat() = default;
    // Of a member of supportedFormats; any other text is none.
    AudioFormat(std::string_view format);
    AudioFormat(const char* format) : AudioFormat(std::string_view(format)) {}

    operator std::string_view() const;
    bool operator==(std::string_view text) const { return std::string_view(*this) == text; }

private:
    uint8_t member = 0; // Its index in supportedFormats and 1; 0 for none.
};

// One accepted input file, as the walk examined it (a symbolic link's own size and time). Mode
// goes beside Format, in room the alignment of Size leaves: 56 bytes a file, not 64.
struct AudioFile {
    std::string Path;
    uint32_t Mode = 0; // Its type and permissions, as the walk saw them (a link as a link).
    // The extension in lower case, a member of supportedFormats; empty for a file that -copy takes
    // whose extension is none of them.
    AudioFormat Format;
    int64_t Size = 0;
    std::chrono::system_clock::time_point Modified;
};
