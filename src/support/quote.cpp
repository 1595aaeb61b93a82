/*
 * Turns arbitrary bytes into one double-quoted line of text. quote walks the input one ASCII byte
 * or one valid UTF-8 sequence at a time and hands each to appendCharacter, which picks a named
 * escape, the bytes themselves or a hex escape. Bytes that belong to no valid sequence skip that
 * choice and are written as \x directly.
 */
#include "support/quote.h"

#include <cstdint>

#include "support/code_ranges.h"
#include "support/utf8.h"

namespace {

constexpr CodeRange printableRanges[] = {
#include "support/printable_ranges.inc"
};

constexpr char hexDigits[] = "0123456789abcdef";

bool isPrintable(char32_t code)
{
    if (code >= 0x20 && code <= 0x7e) {
        return true;
    }
    return inRanges(printableRanges, code);
}

void appendHex(std::string& out, uint32_t value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += hexDigits[(value >> shift) & 0xf];
    }
}

// Gives the letter after the backslash, or 0 for no name; NUL has none either and ends up as \x00.
char namedEscape(char32_t code)
{
    switch (code) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
    }
}

void appendCharacter(std::string& out, char32_t code, std::string_view bytes)
{
    // Names are tried before printability: the quote and the backslash are printable, and left
    // bare they could not be told from the closing quote or an escape.
    if (char name = namedEscape(code)) {
        out += '\\';
        out += name;
    } else if (isPrintable(code)) {
        out += bytes;
    } else if (code < 0x80) {
        out += "\\x";
        appendHex(out, code, 2);
    } else if (code <= 0xffff) {
        out += "\\u";
        appendHex(out, code, 4);
    } else {
        out += "\\U";
        appendHex(out, code, 8);
    }
}

} // namespace

std::string quote(std::string_view text)
{
    std::string out = "\"";
    out.reserve(text.size() + 2);
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            appendCharacter(out, byte, text.substr(i, 1));
            ++i;
            continue;
        }
        size_t length = validSequenceLength(text.substr(i));
        if (length == 0) {
            // Consume one byte only, so valid text after it still shows.
            out += "\\x";
            appendHex(out, byte, 2);
            ++i;
            continue;
        }
        std::string_view sequence = text.substr(i, length);
        appendCharacter(out, decodeSequence(sequence), sequence);
        i += length;
    }
    out += '"';
    return out;
}
