// quote() on arbitrary bytes: the result is valid UTF-8 in double quotes, shows no raw control
// character, escapes canonically, and reads back to exactly the bytes it was given.

#include "support/quote.h"

#include <optional>

#include "fuzz_support.h"

namespace {

// Length of the well-formed UTF-8 sequence at the start of text (no overlongs, surrogates or
// code points past U+10FFFF), or 0. Written from the encoding table, apart from quote's decoder.
size_t utf8Length(std::string_view text, char32_t& code)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xe ? 3 : lead >> 3 == 0x1e ? 4 : 0;
    if (length == 0 || text.size() < length) {
        return 0;
    }
    code = length == 1 ? lead : lead & (0xff >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        if (byte(i) >> 6 != 0x2) {
            return 0;
        }
        code = code << 6 | (byte(i) & 0x3f);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool surrogate = code >= 0xd800 && code <= 0xdfff;
    return code < smallest[length] || surrogate || code > 0x10ffff ? 0 : length;
}

void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

std::optional<uint32_t> readHex(std::string_view text, size_t digits)
{
    if (text.size() < digits) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : text.substr(0, digits)) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

// Code points that do not print although a lax classifier would pass them: C1 controls, the
// no-break and ideographic spaces, the soft hyphen, zero-width and bidi format characters,
// the byte-order mark and private use.
bool knownNonPrinting(char32_t code)
{
    return (code >= 0x80 && code <= 0xa0) || code == 0xad || (code >= 0x200b && code <= 0x200f) || code == 0x2028 ||
           code == 0x2029 || code == 0x3000 || code == 0xfeff || (code >= 0xe000 && code <= 0xf8ff);
}

// Latin-1 letters and signs print, so quote must leave them as they are.
bool knownPrinting(char32_t code)
{
    return code >= 0xa1 && code <= 0xff && code != 0xad;
}

// Reads a quoted text back, checking each escape is the one the quoting rules call for.
// Returns nothing when the text is not in that form.
std::optional<std::string> unquote(std::string_view quoted)
{
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
        return std::nullopt;
    }
    std::string_view body = quoted.substr(1, quoted.size() - 2);
    std::string out;
    std::vector<size_t> escapedHighBytes;
    for (size_t i = 0; i < body.size();) {
        char32_t code = 0;
        if (body[i] != '\\') {
            size_t length = utf8Length(body.substr(i), code);
            if (length == 0 || code < 0x20 || code == 0x7f || code == '"' || knownNonPrinting(code)) {
                return std::nullopt;
            }
            out += body.substr(i, length);
            i += length;
            continue;
        }
        if (i + 1 == body.size()) {
            return std::nullopt;
        }
        char kind = body[i + 1];
        i += 2;
        const std::string_view named = "a\ab\bf\fn\nr\rt\tv\v\"\"\\\\";
        if (size_t at = named.find(kind); at != std::string_view::npos && at % 2 == 0) {
            out += named[at + 1];
            continue;
        }
        size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
        std::optional<uint32_t> value = digits == 0 ? std::nullopt : readHex(body.substr(i), digits);
        if (!value) {
            return std::nullopt;
        }
        i += digits;
        code = *value;
        if (kind == 'x') {
            // A byte: an ASCII control without a name, or a byte that is not valid UTF-8.
            bool namedControl = code >= 0x07 && code <= 0x0d;
            if ((code >= 0x20 && code < 0x7f) || namedControl) {
                return std::nullopt;
            }
            if (code >= 0x80) {
                escapedHighBytes.push_back(out.size());
            }
            out += static_cast<char>(code);
            continue;
        }
        bool fitsKind = kind == 'u' ? code >= 0x80 && code <= 0xffff : code > 0xffff && code <= 0x10ffff;
        if (!fitsKind || (code >= 0xd800 && code <= 0xdfff) || knownPrinting(code)) {
            return std::nullopt;
        }
        appendUtf8(out, code);
    }
    // A byte escape must not cut into a sequence that was valid in the input.
    for (size_t at : escapedHighBytes) {
        char32_t code = 0;
        if (utf8Length(std::string_view(out).substr(at), code) != 0) {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input = asText(data, size);
    std::string quoted = quote(input);
    for (size_t i = 0; i < quoted.size();) {
        char32_t code = 0;
        size_t length = utf8Length(std::string_view(quoted).substr(i), code);
        require(length > 0, "quote gives valid UTF-8");
        i += length;
    }
    std::optional<std::string> back = unquote(quoted);
    require(back.has_value(), "quote gives a double-quoted text with canonical escapes only");
    require(*back == input, "unquoting gives back the input bytes");
    return 0;
}
