#include "support/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

struct CodeRange {
    char32_t first;
    char32_t last;
};

constexpr CodeRange printableRanges[] = {
#include "support/printable_ranges.inc"
};

constexpr char hexDigits[] = "0123456789abcdef";

bool isPrintable(char32_t code)
{
    if (code >= 0x20 && code <= 0x7e) {
        return true;
    }
    auto after = std::upper_bound(std::begin(printableRanges), std::end(printableRanges), code,
                                  [](char32_t c, const CodeRange& range) { return c < range.first; });
    return after != std::begin(printableRanges) && code <= std::prev(after)->last;
}

void appendHex(std::string& out, uint32_t value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += hexDigits[(value >> shift) & 0xf];
    }
}

bool isContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xbf)
{
    return byte >= low && byte <= high;
}

// Length of the valid UTF-8 sequence at the start of text, or 0 if there is none.
// The second byte's allowed range rules out overlongs, surrogates and > U+10FFFF.
size_t validSequenceLength(std::string_view text)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (text.size() < length || !isContinuation(byte(1), low, high)) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (!isContinuation(byte(i))) {
            return 0;
        }
    }
    return length;
}

char32_t decode(std::string_view sequence)
{
    auto lead = static_cast<unsigned char>(sequence[0]);
    char32_t code = lead & (0x7f >> sequence.size());
    for (size_t i = 1; i < sequence.size(); ++i) {
        code = (code << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3f);
    }
    return code;
}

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
        appendCharacter(out, decode(sequence), sequence);
        i += length;
    }
    out += '"';
    return out;
}
