/*
 * Recognises audio files by their extension, ignoring the case of ASCII letters only. Both the
 * built-in table and a parsed copy list hold lower-case text, so a comparison folds just the
 * extension asked about. A match in the table is handed back as a view of the table's own entry,
 * and the one-byte format type stores that entry's position and turns it back into text when read.
 */
#include "discovery/audio_file.h"

#include <algorithm>
#include <iterator>

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsInAnyCase(std::string_view text, std::string_view lowerCase)
{
    return std::equal(text.begin(), text.end(), lowerCase.begin(), lowerCase.end(),
                      [](char a, char b) { return lowerAscii(a) == b; });
}

} // namespace

std::string_view supportedFormatOf(std::string_view extension)
{
    for (std::string_view format : supportedFormats) {
        if (equalsInAnyCase(extension, format)) {
            return format;
        }
    }
    return {};
}

AudioFormat::AudioFormat(std::string_view format)
{
    auto found = std::find(supportedFormats.begin(), supportedFormats.end(), format);
    // Positions are stored one higher so that 0 stays free for none: ".flac", at index 2, is
    // stored as 3. The search is exact, so ".FLAC" would become none; supportedFormatOf gives the
    // lower-case spelling first.
    member = found == supportedFormats.end() ? 0 : static_cast<uint8_t>(found - supportedFormats.begin() + 1);
}

AudioFormat::operator std::string_view() const
{
    return member == 0 ? std::string_view() : supportedFormats[member - 1];
}

std::vector<std::string> copyExtensions(std::string_view list)
{
    std::vector<std::string> extensions;
    while (!list.empty()) {
        std::string_view element = list.substr(0, list.find(','));
        // The element goes together with its comma. The last one has no comma, so the minimum
        // keeps the cut inside the list: "opus,MP3" loses 5 characters, then 3 rather than 4.
        list.remove_prefix(std::min(list.size(), element.size() + 1));
        if (!element.empty()) {
            std::string extension(".");
            std::transform(element.begin(), element.end(), std::back_inserter(extension), lowerAscii);
            extensions.push_back(std::move(extension));
        }
    }
    return extensions;
}

bool isCopiedExtension(std::string_view extension, const std::vector<std::string>& copied)
{
    return std::any_of(copied.begin(), copied.end(),
                       [&](const std::string& lowerCase) { return equalsInAnyCase(extension, lowerCase); });
}
