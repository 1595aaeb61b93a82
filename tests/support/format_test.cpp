/*
 * Checks how numbers, durations and lists of errors are turned into text, with tables of inputs
 * and the exact strings expected. The rows are chosen around the points where the result changes
 * its shape, such as ties in rounding, a full minute or hour, and an empty list.
 */
#include "support/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(FormatFixed, RoundsTheExactDoubleWithTiesToEven)
{
    struct Case {
        double Value;
        std::string Expected;
        // Rows that leave this out are formatted with one digit.
        int Digits = 1;
    };
    // In 99.95 the rounding carries through every digit and the result grows to 100.0, while 1e20
    // is written out in full without an exponent.
    const Case cases[] = {
        {0, "0.0"},
        {100, "100.0"},
        {6.25, "6.2"},   // an exact tie: the even digit 2
        {18.75, "18.8"}, // an exact tie: the even digit 8
        {0.25, "0.2"},
        {0.05, "0.1"}, // stored a little above 0.05
        {0.35, "0.3"}, // stored a little below 0.35
        {99.95, "100.0"},
        {33.333333333333336, "33.3"},
        {66.66666666666667, "66.7"},
        {1e20, "100000000000000000000.0"},
        {0.84, "0.84", 2},
        {90, "90.00", 2},
        {0.125, "0.12", 2}, // an exact tie
        {2.675, "2.67", 2}, // stored a little below 2.675
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatFixed(c.Value, c.Digits), c.Expected) << c.Value;
    }
}

TEST(FormatDuration, ShowsOnlyTheUnitsThatAreNeeded)
{
    struct Case {
        uint64_t Seconds;
        std::string Expected;
    };
    // Once a larger unit appears, the smaller ones follow even when they are zero, so 3600 is
    // 1h0m0s. Hours are the largest unit: 86400 stays 24h and does not become a day.
    const Case cases[] = {
        {0, "0s"},        {45, "45s"},      {59, "59s"},        {60, "1m0s"},
        {90, "1m30s"},    {120, "2m0s"},    {3599, "59m59s"},   {3600, "1h0m0s"},
        {3605, "1h0m5s"}, {3660, "1h1m0s"}, {86400, "24h0m0s"}, {360000, "100h0m0s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatDuration(c.Seconds), c.Expected) << c.Seconds;
    }
}

TEST(FormatErrorList, SeparatesTextsByBlanksInBrackets)
{
    EXPECT_EQ(formatErrorList({}), "[]");
    EXPECT_EQ(formatErrorList({Error{"one"}}), "[one]");
    // Texts go in as they are, without quoting. The empty one leaves just its separators, which is
    // why two blanks stand before [x].
    EXPECT_EQ(formatErrorList(
                  {Error{"failed to convert a b.mp3: exit status 1"}, Error{"say \"hi\""}, Error{""}, Error{"[x]"}}),
              "[failed to convert a b.mp3: exit status 1 say \"hi\"  [x]]");
}

} // namespace
