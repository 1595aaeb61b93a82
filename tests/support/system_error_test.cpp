/*
 * Pins down how system failures are worded, in three layers: the reason for an error number, the
 * rule that lowers its first letter, and the whole line with operation and path in front. The
 * reasons are compared literally, so the tests need a C library and locale that word them this
 * way.
 */
#include "support/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(ErrnoText, IsTheSystemTextStartingLowerCase)
{
    struct Case {
        int Number;
        std::string Expected;
    };
    const Case cases[] = {
        {ENOENT, "no such file or directory"}, {EACCES, "permission denied"}, {ENOTDIR, "not a directory"},
        {ENOTEMPTY, "directory not empty"},    {EEXIST, "file exists"},       {EISDIR, "is a directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errnoText(c.Number), c.Expected) << c.Number;
    }
}

TEST(LowerFirstLetter, LeavesAbbreviationsAlone)
{
    struct Case {
        std::string Text;
        std::string Expected;
    };
    // A lone capital or one that begins an abbreviation stays: "Hangup" becomes "hangup", but
    // "CPU", "I/O" and "A" keep theirs.
    const Case cases[] = {
        {"Hangup", "hangup"},
        {"No such file or directory", "no such file or directory"},
        {"CPU time limit exceeded", "CPU time limit exceeded"},
        {"I/O possible", "I/O possible"},
        {"already lower", "already lower"},
        {"A", "A"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lowerFirstLetter(c.Text), c.Expected) << c.Text;
    }
}

TEST(SystemError, ReadsOperationPathColonAndReason)
{
    EXPECT_EQ(systemError("lstat", "music/a b.mp3", ENOENT).Text, "lstat music/a b.mp3: no such file or directory");
    // An empty path still keeps its place, hence the space before the colon.
    EXPECT_EQ(systemError("lstat", "", ENOENT).Text, "lstat : no such file or directory");
    EXPECT_EQ(systemError("open", "music/private", EACCES).Text, "open music/private: permission denied");
}

} // namespace
