#include "discovery/audio_file.h"

#include <algorithm>

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string_view supportedFormatOf(std::string_view extension)
{
    for (std::string_view format : supportedFormats) {
        if (std::equal(extension.begin(), extension.end(), format.begin(), format.end(),
                       [](char a, char b) { return lowerAscii(a) == b; })) {
            return format;
        }
    }
    return {};
}
