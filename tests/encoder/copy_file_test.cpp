/*
 * Runs copyAsIs on real files in a temporary directory and looks at what lands on disk. The
 * fixture makes "in" and "out" and the tests name files relative to it. Each test then checks the
 * result's error or identities together with the target's content and the listing of "out", where
 * a stray temporary would show.
 */
#include "encoder/copy_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testing/test_helpers.h"

namespace {

// The names in the directory, hidden ones included: a temporary left behind shows here.
std::vector<std::string> namesIn(const std::string& path)
{
    std::vector<std::string> names;
    DIR* stream = opendir(path.c_str());
    // A directory that can't be opened ends the loop at once, so it gives the same empty list as
    // an empty one.
    while (dirent* entry = stream ? readdir(stream) : nullptr) {
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") {
            names.emplace_back(entry->d_name);
        }
    }
    if (stream) {
        closedir(stream);
    }
    // readdir promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

struct timespec modifiedAt(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mtim;
}

class CopyAsIs : public testing::Test {
protected:
    TempDir dir;
    // Built after dir, whose path it needs, and destroyed before it; the relative paths in the
    // tests depend on it.
    CurrentDirectory inside{dir.Path};
    RunTemporaries temporaries;

    void SetUp() override
    {
        dir.dir("in");
        dir.dir("out");
    }
};

TEST_F(CopyAsIs, CopiesEveryByteAndTheTimeIntoTheTarget)
{
    // More than one round of the copy, bytes of every value.
    std::string bytes;
    for (size_t i = 0; i < (9u << 20); ++i) {
        // The quotient shifts the pattern, so that it doesn't repeat every 256 bytes: byte 0 is 0,
        // but byte 256 is 1792 + 1 = 1793, which is 1 modulo 256. A block copied to the wrong
        // offset therefore shows.
        bytes.push_back(static_cast<char>(i * 7 + i / 251));
    }
    dir.file("in/a.mp3", bytes);
    // Access time first, then modification time. They differ only in nanoseconds, so a copy that
    // took the wrong one, or dropped the fraction, fails below.
    struct timespec times[2] = {{1'000'000'000, 123'456'789}, {1'000'000'000, 987'654'321}};
    ASSERT_EQ(utimensat(AT_FDCWD, "in/a.mp3", times, 0), 0);

    TargetResult copied = copyAsIs("in/a.mp3", "out/a.mp3", {false, true}, temporaries);
    ASSERT_FALSE(copied.Error) << copied.Error->Text;
    EXPECT_FALSE(copied.Interrupted);
    EXPECT_TRUE(readFile("out/a.mp3") == bytes);
    EXPECT_EQ(modifiedAt("out/a.mp3").tv_sec, 1'000'000'000);
    EXPECT_EQ(modifiedAt("out/a.mp3").tv_nsec, 987'654'321);
    Result<FileIdentity> target = identityAt("out/a.mp3");
    Result<FileIdentity> input = identityAt("in/a.mp3");
    EXPECT_EQ(copied.Target, target.value());
    EXPECT_EQ(copied.Input, input.value());
    EXPECT_EQ(namesIn("out"), std::vector<std::string>{"a.mp3"});
}

TEST_F(CopyAsIs, ReplacesAnEarlierFileOnlyWhenAsked)
{
    dir.file("in/a.opus", "new");
    dir.file("out/a.opus", "earlier");
    TargetResult refused = copyAsIs("in/a.opus", "out/a.opus", {false, false}, temporaries);
    ASSERT_TRUE(refused.Error);
    EXPECT_EQ(refused.Error->Text, "target out/a.opus already exists");
    EXPECT_EQ(readFile("out/a.opus"), "earlier");
    EXPECT_EQ(namesIn("out"), std::vector<std::string>{"a.opus"});

    TargetResult replaced = copyAsIs("in/a.opus", "out/a.opus", {true, false}, temporaries);
    ASSERT_FALSE(replaced.Error) << replaced.Error->Text;
    EXPECT_EQ(readFile("out/a.opus"), "new");
}

TEST_F(CopyAsIs, FailsWithoutLeavingATemporary)
{
    dir.fifo("in/pipe.mp3");
    dir.file("in/a.mp3", "abc");
    struct Case {
        std::string Input;
        std::string Target;
        std::string Error;
    };
    const Case cases[] = {
        {"in/none.mp3", "out/none.mp3", "stat in/none.mp3: no such file or directory"},
        {"in/pipe.mp3", "out/pipe.mp3", "in/pipe.mp3 is not a regular file"},
        {"in/a.mp3", "out/no/a.mp3", "open out/no/a.mp3: no such file or directory"},
    };
    for (const Case& c : cases) {
        // Replacing is allowed here, so no refusal over an existing target can hide the expected
        // error.
        TargetResult copied = copyAsIs(c.Input, c.Target, {true, false}, temporaries);
        ASSERT_TRUE(copied.Error) << c.Input;
        EXPECT_EQ(copied.Error->Text, c.Error);
    }
    EXPECT_EQ(namesIn("out"), std::vector<std::string>{});
}

} // namespace
