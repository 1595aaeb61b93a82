#include "support/read_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

struct AnswerCase {
    const char* Input;
    const char* Answer;
    const char* Left; // What must still be unread after the answer.
};

// \u00a0 is a no-break space, \u3000 an ideographic space; \xc3\xa9 is "é".
const AnswerCase answerCases[] = {
    {"y\n", "y", ""},
    {"  Y  \nnext line\n", "Y", "next line\n"},
    {"\n", "", ""},
    {"", "", ""},
    // Past the word only blanks are read, and the first other character ends the reading.
    {"yes please\n", "yes", "lease\n"},
    {"\xc2\xa0y\xe3\x80\x80\nrest", "y", "rest"},
    {"\xc3\xa9t\xc3\xa9\n", "\xc3\xa9t\xc3\xa9", ""},
    {"y", "y", ""},
    // A lead byte without its continuation: the next byte is not swallowed into it.
    {"\xc3y\nrest", "\xc3y", "rest"},
    {"\tn\t\t\n\n", "n", "\n"},
};

TEST(ReadAnswer, TakesTheFirstWordAndLeavesTheRest)
{
    for (const AnswerCase& c : answerCases) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::string input = c.Input;
        ASSERT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(ends[1]);
        EXPECT_EQ(readAnswer(ends[0]), c.Answer) << c.Input;
        std::string left(64, '\0');
        ssize_t count = read(ends[0], left.data(), left.size());
        left.resize(static_cast<size_t>(std::max<ssize_t>(count, 0)));
        EXPECT_EQ(left, c.Left) << c.Input;
        close(ends[0]);
    }
}

} // namespace
