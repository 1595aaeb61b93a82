#include "support/display_width.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FitCase {
    std::string Text;
    size_t Columns;
    size_t Bytes; // Of the start that fits.
    size_t Taken; // Columns it takes.
};

const FitCase fitCases[] = {
    {"song.mp3", 80, 8, 8},
    {"song.mp3", 4, 4, 4},
    {"song.mp3", 0, 0, 0},
    {"", 5, 0, 0},
    // é, two bytes, one column: never cut inside.
    {"caf\xc3\xa9s", 4, 5, 4},
    {"caf\xc3\xa9s", 3, 3, 3},
    // 東京, three bytes and two columns each: a wide character that does not fit whole stays out.
    {"\xe6\x9d\xb1\xe4\xba\xac", 3, 3, 2},
    {"\xe6\x9d\xb1\xe4\xba\xac", 4, 6, 4},
    // e and a combining acute accent, which takes no column and stays with its letter.
    {"e\xcc\x81x", 1, 3, 1},
    // A zero width space and a soft hyphen, which terminals show.
    {"a\xe2\x80\x8b\xc2\xad", 2, 6, 2},
    // An emoji shown wide, and a fullwidth letter.
    {"\xf0\x9f\x8e\xb5\xef\xbc\xa1", 4, 7, 4},
    // Bytes of no valid sequence take a column each, and a sequence cut short is such bytes.
    {"\xff\xfe"
     "ab",
     3, 3, 3},
    {"ab\xe6\x9d", 4, 4, 4},
    {"ab\xe6\x9d", 3, 3, 3},
    // A tab may take eight.
    {"a\tb", 8, 1, 1},
    {"a\tb", 10, 3, 10},
};

TEST(FitColumns, CutsAtACharacterBoundaryByDisplayWidth)
{
    for (const FitCase& c : fitCases) {
        SCOPED_TRACE(c.Text + " in " + std::to_string(c.Columns));
        FittedText fitted = fitColumns(c.Text, c.Columns);
        EXPECT_EQ(fitted.Bytes, c.Bytes);
        EXPECT_EQ(fitted.Columns, c.Taken);
    }
}

} // namespace
