/*
 * Checks, decodes and writes UTF-8, and converts UTF-16 to it. validSequenceLength holds the
 * strict rules; isValidUtf8 repeats it over a text, and decodeSequence relies on it having
 * accepted the sequence. utf16ToUtf8 joins surrogate pairs into code points and writes them
 * through appendUtf8.
 */
#include "support/utf8.h"

namespace {

bool isContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xbf)
{
    return byte >= low && byte <= high;
}

} // namespace

// The second byte's allowed range rules out overlongs, surrogates and > U+10FFFF.
size_t validSequenceLength(std::string_view text)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so text must not be empty.
    unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // c0 and c1 are left out because they could begin only overlong forms, and an ASCII lead falls
    // through to 0 as well: callers handle ASCII first.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // After e0 a second byte below a0 would encode less than U+0800, which fits in two bytes;
        // after ed one above 9f would give a surrogate.
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // f0 90 starts at U+10000, and f4 8f ends at U+10FFFF.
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

bool isValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t length = validSequenceLength(text.substr(i));
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

char32_t decodeSequence(std::string_view sequence)
{
    auto lead = static_cast<unsigned char>(sequence[0]);
    // The shift leaves the lead's payload bits: mask 0x1f for two bytes, 0x0f for three, 0x07 for
    // four. e2 82 ac gives 2, then 0x82, then 0x20ac.
    char32_t code = lead & (0x7f >> sequence.size());
    for (size_t i = 1; i < sequence.size(); ++i) {
        code = (code << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3f);
    }
    return code;
}

void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
        return;
    }
    int continuations = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    static constexpr unsigned char leads[] = {0, 0xc0, 0xe0, 0xf0};
    // leads is indexed by the number of continuation bytes. U+20AC has two: e0 | 2 gives e2, then
    // shifts 6 and 0 give 82 and ac.
    out += static_cast<char>(leads[continuations] | code >> (6 * continuations));
    for (int shift = 6 * (continuations - 1); shift >= 0; shift -= 6) {
        out += static_cast<char>(0x80 | ((code >> shift) & 0x3f));
    }
}

std::string utf16ToUtf8(const uint8_t* data, size_t size, bool bigEndian)
{
    auto unit = [&](size_t at) -> char32_t {
        return bigEndian ? char32_t{data[at]} << 8 | data[at + 1] : char32_t{data[at + 1]} << 8 | data[at];
    };
    std::string text;
    for (size_t at = 0; at + 1 < size; at += 2) {
        char32_t code = unit(at);
        if (code == 0) {
            break;
        }
        bool high = code >= 0xd800 && code < 0xdc00;
        // 0 stands for no further unit; it is no low surrogate, so a high one at the end counts as
        // unpaired.
        char32_t next = at + 3 < size ? unit(at + 2) : 0;
        if (high && next >= 0xdc00 && next < 0xe000) {
            // d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. The extra step over the
            // second unit keeps it from being read again.
            code = 0x10000 + ((code - 0xd800) << 10) + (next - 0xdc00);
            at += 2;
        } else if (code >= 0xd800 && code < 0xe000) {
            code = 0xfffd;
        }
        appendUtf8(text, code);
    }
    return text;
}

size_t announcedLength(unsigned char lead)
{
    return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}

bool isContinuationByte(unsigned char byte)
{
    return isContinuation(byte);
}
