/*
 * Pins down which strings parseInteger turns into a signed 64-bit integer, which it refuses, and
 * with what cause. One table pairs text with its value, the other pairs text with the cause of
 * refusal, and one test walks through each. Together they fix the limits of signs, base prefixes
 * and separators, and they keep malformed text apart from well-formed numbers that do not fit.
 */
#include "cli/integer_syntax.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr int64_t maximum = std::numeric_limits<int64_t>::max();
// Its magnitude, 9223372036854775808, is one more than maximum, so the same digits are accepted
// with a minus sign and out of range without one.
constexpr int64_t minimum = std::numeric_limits<int64_t>::min();

struct ValidCase {
    std::string Text;
    int64_t Value;
};

// A single underscore may stand between digits or right after a base prefix and adds nothing to
// the value: "0b_1_0" is binary 10, so 2. Hex digits may mix case: "0xaBc" is 10*256 + 11*16 + 12
// = 2748.
const ValidCase validCases[] = {
    {"0", 0},
    {"7", 7},
    {"+7", 7},
    {"-7", -7},
    {"-0", 0},
    {"1_000", 1000},
    {"1_2_3", 123},
    {"000000000000000000000000000001", 1},

    {"0x1f", 31},
    {"0X1F", 31},
    {"0xaBc", 2748},
    {"0x_ff", 255},
    {"0xf_f", 255},
    {"-0x10", -16},
    {"+0x10", 16},
    {"0o17", 15},
    {"0O17", 15},
    {"0o_7", 7},
    {"0b101", 5},
    {"0B101", 5},
    {"0b_1_0", 2},
    {"-0b1", -1},

    // A leading 0 alone makes the rest octal.
    {"010", 8},
    {"0777", 511},
    {"00", 0},
    {"0_10", 8},
    {"-010", -8},

    {"9223372036854775807", maximum},
    {"9_223_372_036_854_775_807", maximum},
    {"-9223372036854775808", minimum},
    {"0x7fffffffffffffff", maximum},
    {"-0x8000000000000000", minimum},
    {"0o777777777777777777777", maximum},
    {"0777777777777777777777", maximum},
    {"-0o1000000000000000000000", minimum},
    {"0b" + std::string(63, '1'), maximum},
    {"-0b1" + std::string(63, '0'), minimum},
};

TEST(ParseInteger, ReadsEverySignBaseAndSeparator)
{
    for (const ValidCase& c : validCases) {
        SCOPED_TRACE(c.Text);
        Result<int64_t> parsed = parseInteger(c.Text);
        // Comparing texts instead of a flag makes a failing row print the cause that was given.
        EXPECT_EQ(parsed.error() ? parsed.error()->Text : "valid", "valid");
        EXPECT_EQ(parsed.value(), c.Value);
    }
}

struct InvalidCase {
    std::string Text;
    std::string Cause;
};

// 18446744073709551616 and 0x10000000000000000 are both 2^64, which would wrap to 0 in an unsigned
// 64-bit sum, so the overflow has to be noticed while digits are added.
const InvalidCase invalidCases[] = {
    {"", "parse error"},
    {"+", "parse error"},
    {"-", "parse error"},
    {"+-1", "parse error"},
    {"--1", "parse error"},
    {" 1", "parse error"},
    {"1 ", "parse error"},
    {"1.0", "parse error"},
    {"1e3", "parse error"},
    {"x10", "parse error"},
    {"\xd9\xa1", "parse error"}, // ARABIC-INDIC DIGIT ONE
    {"0x", "parse error"},
    {"0X", "parse error"},
    {"0o", "parse error"},
    {"0b", "parse error"},
    {"-0x", "parse error"},
    {"0x_", "parse error"},
    {"0xg", "parse error"},
    {"0b2", "parse error"},
    {"0o8", "parse error"},
    {"08", "parse error"},
    {"0128", "parse error"},
    {"0_x10", "parse error"},
    {"_1", "parse error"},
    {"1_", "parse error"},
    {"1__0", "parse error"},
    {"0x__1", "parse error"},
    {"0x1_", "parse error"},
    {"-_1", "parse error"},

    // A flaw anywhere makes it a parse error, even after digits that already overflow.
    {"99999999999999999999x", "parse error"},
    {"1__99999999999999999999", "parse error"},
    {"99999999999999999999_", "parse error"},
    {"0x1ffffffffffffffffg", "parse error"},

    {"9223372036854775808", "value out of range"},
    {"-9223372036854775809", "value out of range"},
    {"0x8000000000000000", "value out of range"},
    {"-0x8000000000000001", "value out of range"},
    {"0o1000000000000000000000", "value out of range"},
    {"01000000000000000000000", "value out of range"},
    {"0b1" + std::string(63, '0'), "value out of range"},
    {"18446744073709551615", "value out of range"},
    {"18446744073709551616", "value out of range"},
    {"0x10000000000000000", "value out of range"},
    {"-99999999999999999999", "value out of range"},
    {"9_999_999_999_999_999_999", "value out of range"},
};

TEST(ParseInteger, NamesTheCauseOfARejectedValue)
{
    for (const InvalidCase& c : invalidCases) {
        SCOPED_TRACE(c.Text);
        Result<int64_t> parsed = parseInteger(c.Text);
        // No Cause starts with "valid ", so a wrongly accepted text fails here and the message
        // shows the number it was read as.
        EXPECT_EQ(parsed.error() ? parsed.error()->Text : "valid " + std::to_string(parsed.value()), c.Cause);
    }
}

} // namespace
