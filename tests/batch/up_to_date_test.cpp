#include "batch/up_to_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "encoder/encoder_arguments.h"
#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace {

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets the file's modification time seconds away from now.
void touchBy(const std::string& path, int seconds)
{
    struct timespec times[2] = {{time(nullptr) + seconds, 0}, {time(nullptr) + seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The file as the walk gives it, with its own time and mode.
AudioFile walked(const std::string& path, std::string_view format)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0);
    auto modified =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return {path, info.st_mode, format, info.st_size, modified};
}

// What -update finds of the target of input, as the plan asks.
bool isUpToDate(const AudioFile& input, const std::string& target)
{
    OwnerJudge judge;
    return examineTarget(input, target, recordedSettings(EncoderSettings{}), true, judge).UpToDate;
}

class UpToDate : public testing::Test {
protected:
    static inline std::unique_ptr<TempDir> dir;
    static inline std::string wav; // 2 s, its length stated in its header.
    static inline std::string good;
    static inline std::string shorter; // 0.5 s, whole.

    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        if (makeWithFfmpeg("sine=frequency=440:duration=2", "", dir->at("a.wav")) &&
            makeWithFfmpeg("sine=frequency=440:duration=2", "-c:a libopus", dir->at("good.opus")) &&
            makeWithFfmpeg("sine=frequency=440:duration=0.5", "-c:a libopus", dir->at("short.opus"))) {
            wav = readFile(dir->at("a.wav"));
            good = readFile(dir->at("good.opus"));
            shorter = readFile(dir->at("short.opus"));
        }
    }

    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override { fixtureMade(good.size() >= 200, "the files"); }
};

TEST_F(UpToDate, TellsAWholeCurrentTargetFromEveryOther)
{
    std::string broken = good;
    broken[40] ^= 0x55; // Inside the first page: its checksum no longer matches.
    struct Case {
        const char* Name;
        std::string Target; // Empty: no target at all.
        int Age;            // Of the target against the input, in seconds.
        bool UpToDate;
    };
    const Case cases[] = {
        {"good", good, 10, true},
        {"same time", good, 0, true},
        {"missing", "", 10, false},
        {"older", good, -10, false},
        {"cut at the end", good.substr(0, good.size() - 10), 10, false},
        {"first page broken", broken, 10, false},
        {"not ogg", std::string(4096, '\0'), 10, false},
        {"too short for the header", shorter, 10, false},
    };
    for (const Case& c : cases) {
        std::string input = dir->at(std::string(c.Name) + ".wav");
        std::string target = dir->at(std::string(c.Name) + ".target");
        writeBytes(input, wav);
        touchBy(input, -100);
        if (!c.Target.empty()) {
            writeBytes(target, c.Target);
            touchBy(target, -100 + c.Age);
        }
        EXPECT_EQ(isUpToDate(walked(input, ".wav"), target), c.UpToDate) << c.Name;
    }
}

TEST_F(UpToDate, ComparesNoLengthWhereTheHeaderStatesNone)
{
    // A text file named .mp3 states no length: the whole stream alone decides.
    std::string input = dir->at("x.mp3");
    writeBytes(input, "not audio");
    touchBy(input, -100);
    std::string target = dir->at("x.opus");
    writeBytes(target, shorter);
    EXPECT_TRUE(isUpToDate(walked(input, ".mp3"), target));
}

TEST_F(UpToDate, ReadsTheTimeOfTheFileALinkReaches)
{
    // The link is older than the target, the file it reaches newer.
    writeBytes(dir->at("linked.wav"), wav);
    dir->link("link.wav", "linked.wav");
    writeBytes(dir->at("link.opus"), good);
    touchBy(dir->at("linked.wav"), 100);
    EXPECT_FALSE(isUpToDate(walked(dir->at("link.wav"), ".wav"), dir->at("link.opus")));
}

TEST_F(UpToDate, TakesNoDirectoryForATarget)
{
    dir->dir("d.opus");
    writeBytes(dir->at("d.wav"), wav);
    touchBy(dir->at("d.wav"), -100);
    EXPECT_FALSE(isUpToDate(walked(dir->at("d.wav"), ".wav"), dir->at("d.opus")));
}

// Sets the file's modification time to exactly seconds and nanoseconds.
void setTime(const std::string& path, time_t seconds, long nanoseconds)
{
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(CopyCurrent, WantsTheSameSizeAndTimeToTheNanosecond)
{
    TempDir dir;
    struct Case {
        const char* Name;
        const char* Copy; // Nothing: no copy at all.
        long Nanoseconds; // Of the copy's time; the original's is 1000000000.5.
        bool Current;
    };
    const Case cases[] = {
        {"same", "12345", 500'000'000, true},
        {"a nanosecond later", "12345", 500'000'001, false},
        {"a second earlier", "12345", -500'000'000, false},
        {"longer", "123456", 500'000'000, false},
        {"missing", nullptr, 0, false},
    };
    for (const Case& c : cases) {
        std::string original = dir.at(std::string(c.Name) + ".mp3");
        std::string copy = dir.at(std::string(c.Name) + ".copy");
        writeBytes(original, "12345");
        setTime(original, 1'000'000'000, 500'000'000);
        if (c.Copy) {
            writeBytes(copy, c.Copy);
            setTime(copy, c.Nanoseconds < 0 ? 999'999'999 : 1'000'000'000, std::abs(c.Nanoseconds));
        }
        EXPECT_EQ(isCopyCurrent(walked(original, ".mp3"), copy), c.Current) << c.Name;
    }
    // A directory is no copy; a link is judged by the file it reaches.
    dir.dir("d.mp3.copy");
    EXPECT_FALSE(isCopyCurrent(walked(dir.at("same.mp3"), ".mp3"), dir.at("d.mp3.copy")));
    dir.link("link.mp3", "same.mp3");
    setTime(dir.at("link.mp3"), 5, 0);
    EXPECT_TRUE(isCopyCurrent(walked(dir.at("link.mp3"), ".mp3"), dir.at("same.copy")));
}

} // namespace
