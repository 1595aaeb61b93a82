#include "support/display_width.h"

#include "support/code_ranges.h"
#include "support/utf8.h"

namespace {

#include "support/width_ranges.inc"

size_t columnsOf(char32_t code)
{
    if (code < 0x300) {
        return code == '\t' ? 8 : 1; // No mark, format or wide character comes before U+0300.
    }
    if (inRanges(zeroWidthRanges, code)) {
        return 0;
    }
    return inRanges(wideRanges, code) ? 2 : 1;
}

struct Character {
    char32_t Code;
    size_t Length;
};

// The character at the start of text; a byte of no valid sequence shows as U+FFFD.
Character firstCharacter(std::string_view text)
{
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    size_t length = validSequenceLength(text);
    return length == 0 ? Character{U'\ufffd', 1} : Character{decodeSequence(text.substr(0, length)), length};
}

} // namespace

FittedText fitColumns(std::string_view text, size_t columns)
{
    FittedText fitted;
    while (fitted.Bytes < text.size()) {
        Character next = firstCharacter(text.substr(fitted.Bytes));
        size_t width = columnsOf(next.Code);
        if (fitted.Columns + width > columns) {
            break;
        }
        fitted.Bytes += next.Length;
        fitted.Columns += width;
    }
    return fitted;
}
