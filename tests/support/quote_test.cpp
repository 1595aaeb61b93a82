/*
 * Checks quote() in two ways: against a table of exact results, and with 5000 random texts that
 * must come out as valid UTF-8 and lead back to the same bytes. The second way needs its own
 * decoder, encoder and reverse function, which are written here without calling quote(), so that a
 * mistake there is not repeated in the check. Random texts mix raw bytes, encoded characters and
 * broken sequences, then pass through quote(), the validity check and unquote().
 */
#include "support/quote.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;

namespace {

struct QuoteCase {
    // The inputs are written with the sv suffix, which keeps the literal's length, so a zero byte
    // does not end them.
    std::string_view Input;
    std::string_view Expected;
};

// Hex escapes in C++ literals are greedy, so bytes followed by text are split
// into adjacent literals.
const QuoteCase quoteCases[] = {
    {""sv, R"("")"},
    {"hello, world ~ 0-9"sv, R"("hello, world ~ 0-9")"},
    {"say \"hi\" C:\\dir\\"sv, R"("say \"hi\" C:\\dir\\")"},
    {"\a\b\f\n\r\t\v"sv, R"("\a\b\f\n\r\t\v")"},
    {"\x00"
     "a\x1b[0m\x7f\x01\x1f"sv,
     R"("\x00a\x1b[0m\x7f\x01\x1f")"},

    // Invalid bytes: one byte consumed per escape, decoding resumes after it.
    {"\xff"sv, R"("\xff")"},
    {"\x80"sv, R"("\x80")"},
    {"\xe2\x82"sv, R"("\xe2\x82")"},
    {"\xe2\x82"
     "x"sv,
     R"("\xe2\x82x")"},
    {"\xf0\x9f\x98"sv, R"("\xf0\x9f\x98")"},
    {"a\xc3(b"sv, R"("a\xc3(b")"},
    {"\xc3\xc3\xa9"sv, "\"\\xc3\xc3\xa9\""},
    {"\xc0\xaf"sv, R"("\xc0\xaf")"},
    {"\xc1\xbf"sv, R"("\xc1\xbf")"},
    {"\xe0\x80\xaf"sv, R"("\xe0\x80\xaf")"},
    {"\xf0\x80\x80\xaf"sv, R"("\xf0\x80\x80\xaf")"},
    {"\xed\xa0\x80"sv, R"("\xed\xa0\x80")"},
    {"\xed\xbf\xbf"sv, R"("\xed\xbf\xbf")"},
    {"\xf4\x90\x80\x80"sv, R"("\xf4\x90\x80\x80")"},
    {"\xf5\x80\x80\x80"sv, R"("\xf5\x80\x80\x80")"},
    {"\xf8\xfe"sv, R"("\xf8\xfe")"},

    // Valid but not printable: controls, spaces, format, private use, unassigned.
    {"\xc2\x85"sv, R"("\u0085")"},
    {"\xc2\x80\xc2\x9f"sv, R"("\u0080\u009f")"},
    {"\xc2\xa0"sv, R"("\u00a0")"},
    {"\xc2\xad"sv, R"("\u00ad")"},
    {"\xcd\xb8"sv, R"("\u0378")"},
    {"\xd8\x80"sv, R"("\u0600")"},
    {"\xe2\x80\x8b"sv, R"("\u200b")"},
    {"\xe2\x80\xa8\xe2\x80\xa9"sv, R"("\u2028\u2029")"},
    {"\xe3\x80\x80"sv, R"("\u3000")"},
    {"\xed\x9f\xbf"sv, R"("\ud7ff")"},
    {"\xee\x80\x80"sv, R"("\ue000")"},
    {"\xef\xbb\xbf"sv, R"("\ufeff")"},
    {"\xef\xbf\xbe"sv, R"("\ufffe")"},
    {"\xf3\xa0\x80\x81"sv, R"("\U000e0001")"},
    {"\xf3\xb0\x80\x80"sv, R"("\U000f0000")"},
    {"\xf4\x8f\xbf\xbf"sv, R"("\U0010ffff")"},

    // Printable non-ASCII stands as it is.
    {"caf\xc3\xa9"sv, "\"caf\xc3\xa9\""},
    {"\xd0\x9f\xd1\x80\xd0\xb8"sv, "\"\xd0\x9f\xd1\x80\xd0\xb8\""},
    {"\xe4\xb8\x80\xe9\xbf\xbf"sv, "\"\xe4\xb8\x80\xe9\xbf\xbf\""},
    {"\xf0\x9f\x98\x80"sv, "\"\xf0\x9f\x98\x80\""},
    {"e\xcc\x81"sv, "\"e\xcc\x81\""},
    {"\xef\xbf\xbd"sv, "\"\xef\xbf\xbd\""},
    {"\xf0\xa0\x80\x80"sv, "\"\xf0\xa0\x80\x80\""},
};

// Independent of quote(): computes the code point, then rejects overlongs,
// surrogates and values past U+10FFFF.
std::optional<char32_t> decodeUtf8(std::string_view text, size_t& pos)
{
    // char may be signed; without the cast, bytes from 0x80 up could be negative and pass for
    // ASCII.
    auto lead = static_cast<unsigned char>(text[pos]);
    // The length follows from the lead byte. A length of 0 marks bytes that cannot start a
    // sequence: 0x80 to 0xbf, which continue one, and 0xf8 and above.
    size_t length = lead < 0x80 ? 1 : lead < 0xc0 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf8 ? 4 : 0;
    if (length == 0 || pos + length > text.size()) {
        return std::nullopt;
    }
    // Keeps the payload bits of the lead byte: five for two bytes, four for three, three for four.
    // With c3 a9, c3 leaves 3, and 3 shifted by six with 0x29 added gives 0xe9.
    char32_t code = length == 1 ? lead : lead & (0xff >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[pos + i]);
        // A continuation byte has 10 as its top two bits.
        if ((next & 0xc0) != 0x80) {
            return std::nullopt;
        }
        code = (code << 6) | (next & 0x3f);
    }
    // Indexed by length, the smallest code that needs that many bytes. The pair c0 af decodes to
    // 0x2f, which is below 0x80 and thus overlong. The first two entries merely fill the places
    // for lengths 0 and 1.
    const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < minimum[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
        return std::nullopt;
    }
    // The position moves on success alone, so after a failure it still points to the start of the
    // bad sequence.
    pos += length;
    return code;
}

bool isValidUtf8(std::string_view text)
{
    // decodeUtf8 moves pos by at least one byte when it succeeds, so the loop ends. An empty text
    // is valid.
    for (size_t pos = 0; pos < text.size();) {
        if (!decodeUtf8(text, pos)) {
            return false;
        }
    }
    return true;
}

// Encodes without checking the code: a surrogate comes out as three bytes that are not valid
// UTF-8, and randomText counts on that. For 0x85 the two bytes are 0xc0 | 2 and 0x80 | 5, that is
// c2 85.
void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// Eight digits, the most that unquote passes, just fill the 32 bits. Upper-case letters are
// refused, because quote() is expected to write lower case.
std::optional<uint32_t> parseHex(std::string_view digits)
{
    uint32_t value = 0;
    for (char c : digits) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

// Inverse of quote(); nullopt on anything quote() should never produce,
// such as an unescaped quote, a raw control byte or upper-case hex.
std::optional<std::string> unquote(std::string_view quoted)
{
    // The size is checked first because a lone quote would be both the first and the last
    // character.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
        return std::nullopt;
    }
    std::string_view body = quoted.substr(1, quoted.size() - 2);
    std::string out;
    for (size_t i = 0; i < body.size();) {
        char c = body[i];
        if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return std::nullopt;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        // A backslash at the end of the body has nothing to escape.
        if (i + 1 >= body.size()) {
            return std::nullopt;
        }
        char kind = body[i + 1];
        // Pairs of the letter in the escape and the byte it stands for. A match at an even place
        // is a letter and the next place holds its byte. A match at an odd place, such as a raw
        // newline after a backslash, is no escape and is turned down further below.
        const std::string_view named = "a\ab\bf\fn\nr\rt\tv\v\"\"\\\\";
        if (size_t at = named.find(kind); at != std::string_view::npos && at % 2 == 0) {
            out += named[at + 1];
            i += 2;
            continue;
        }
        size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
        // Refuses an unknown letter as well as an escape cut short: \x1b at the end of the body
        // needs exactly i + 4 bytes, and \x1 would be one short.
        if (digits == 0 || i + 2 + digits > body.size()) {
            return std::nullopt;
        }
        auto value = parseHex(body.substr(i + 2, digits));
        if (!value) {
            return std::nullopt;
        }
        if (kind == 'x') {
            out += static_cast<char>(*value);
        } else {
            appendUtf8(out, *value);
        }
        i += 2 + digits;
    }
    return out;
}

// Random bytes mixed with encoded code points and tricky fragments, so that
// valid multi-byte characters turn up as often as garbage.
std::string randomText(std::mt19937& rng)
{
    // Pieces that chance would rarely produce: the two characters quote() must escape, cut,
    // overlong and surrogate sequences, a code past the last one, and valid characters both
    // printable and not.
    static const std::vector<std::string> fragments = {
        "\\",       "\"",           "\xe2\x82", "\xed\xa0\x80",     "\xc0\xaf", "\xf4\x90\x80\x80",
        "\xc2\x85", "\xef\xbb\xbf", "\xcc\x81", "\xf0\x9f\x98\x80",
    };
    std::string text;
    // From 0 to 23, so empty texts occur. It is a lower bound: whole pieces are added, and a text
    // of 22 bytes aiming at 23 may end with 26.
    size_t length = rng() % 24;
    while (text.size() < length) {
        switch (rng() % 4) {
        case 0: text += static_cast<char>(rng() % 256); break;
        case 1: text += static_cast<char>(rng() % 0x80); break;
        case 2: {
            // Includes surrogates, whose encoding is invalid UTF-8.
            char32_t limits[] = {0x800, 0x10000, 0x110000};
            // The codes start at 0x80 and end below the limit drawn. With the highest limit alone
            // nearly all of them would take four bytes; the lower two bring in characters of two
            // and three bytes.
            appendUtf8(text, 0x80 + rng() % (limits[rng() % 3] - 0x80));
            break;
        }
        default: text += fragments[rng() % fragments.size()];
        }
    }
    return text;
}

} // namespace

TEST(Quote, EscapesExactly)
{
    for (const auto& c : quoteCases) {
        // The input is printed escaped, as many of the rows hold bytes a terminal could not show.
        EXPECT_EQ(quote(c.Input), c.Expected) << "input bytes: " << testing::PrintToString(std::string(c.Input));
    }
}

TEST(Quote, RandomBytesGiveValidUtf8ThatUnquotesBack)
{
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(20240517);
    for (int n = 0; n < 5000; ++n) {
        std::string text = randomText(rng);
        std::string quoted = quote(text);
        // This must hold for input that is not valid UTF-8 as well, since its bad bytes are to be
        // written as ASCII escapes.
        ASSERT_TRUE(isValidUtf8(quoted)) << testing::PrintToString(quoted);
        auto back = unquote(quoted);
        // An ASSERT and not an EXPECT, because the next line reads the value.
        ASSERT_TRUE(back.has_value()) << testing::PrintToString(quoted);
        ASSERT_EQ(*back, text) << testing::PrintToString(quoted);
    }
}
