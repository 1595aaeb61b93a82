/*
 * Tests convertFiles as a whole: its progress output, its collected errors, the files it leaves
 * and how many conversions run at once. BatchTest puts a fake ffmpeg first on PATH and steers it
 * through environment variables; its helpers create inputs, run a batch with standard output
 * captured, and read the records the fake leaves behind. BatchThreads needs no encoder: it passes
 * its own converter to convertFiles. Most expectations compare whole output strings, so they
 * depend on the order in which files are taken, which oneAtATime makes predictable.
 */
#include "batch/batch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/threads.h"
#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace fs = std::filesystem;

namespace {

// The padding expected after each name on a progress line. As each line is drawn over the last one
// after a carriage return, it covers the tail of a name up to ten characters longer.
const std::string blanks(10, ' ');
const std::string notFound = R"(ffmpeg conversion failed: exec: "ffmpeg": executable file not found in $PATH)";

// Progress lines with every estimate written as "ETA: N": how long a fake encoder takes is
// the machine's business.
std::string masked(const std::string& out)
{
    std::string result;
    for (size_t at = 0; at < out.size();) {
        size_t eta = out.find("ETA: ", at);
        if (eta == std::string::npos) {
            return result + out.substr(at);
        }
        // Steps over the five characters of "ETA: ".
        size_t digits = eta + 5;
        size_t end = out.find_first_not_of("0123456789", digits);
        result += out.substr(at, digits - at);
        // Only digits followed by s are masked, the s included: "ETA: 12s | a.mp3" becomes "ETA: N
        // | a.mp3". An estimate of another shape stays and makes the comparison fail.
        if (end != std::string::npos && end > digits && out[end] == 's') {
            result += "N";
            at = end + 1;
        } else {
            // Going on behind the label, not at it, keeps the search from finding the same one
            // again.
            at = digits;
        }
    }
    return result;
}

struct BatchOutcome {
    std::string Out;   // All that went to standard output.
    std::string Error; // The returned error's text, empty for none.
};

// Runs convertFiles against the fake encoder of the end-to-end tests, first on PATH; each
// test sets the fake's behaviour through its environment variables.
class BatchTest : public testing::Test {
protected:
    // A small real Ogg Opus file for every successful fake encode, made once for the suite.
    static inline std::unique_ptr<TempDir> templateDir;
    static inline bool templateMade = false;

    // BatchConvert and BatchDelete are two suite names for this one fixture, so this runs before
    // each of them, with the PATH that TearDown has restored.
    static void SetUpTestSuite()
    {
        templateDir = std::make_unique<TempDir>();
        // Encodes 0.05 seconds of silence. Standard input comes from /dev/null so that ffmpeg does
        // not read from the terminal the tests run in.
        std::string command = "ffmpeg -v error -f lavfi -i anullsrc=r=48000:cl=mono -t 0.05 -c:a libopus '" +
                              templateDir->at("template.opus") + "' </dev/null >/dev/null 2>&1";
        templateMade = std::system(command.c_str()) == 0;
    }

    static void TearDownTestSuite() { templateDir.reset(); }

    TempDir scratch;
    // Initialised from scratch, so it has to be declared after it. GoogleTest makes a new fixture
    // object for each test, which gives each one its own directory.
    fs::path root = scratch.Path;
    fs::path music;
    std::string previousPath;

    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        // Saved before anything can return early: TearDown runs even then, and puts this value
        // back.
        previousPath = path ? path : "";
        // Made by the real encoder, before the fake comes first on PATH.
        if (!fixtureMade(templateMade, "the fake encoder's Ogg Opus template")) {
            return;
        }
        setenv("FAKE_FFMPEG_TEMPLATE", templateDir->at("template.opus").c_str(), 1);
        music = root / "music";
        fs::create_directories(music);
        fs::create_directories(root / "fakebin");
        // Found from this source file's own place: two steps up from tests/batch/batch_test.cpp is
        // tests, and the fake lies in its e2e directory.
        fs::path fake = fs::path(__FILE__).parent_path().parent_path() / "e2e" / "fake-ffmpeg";
        ASSERT_TRUE(fs::exists(fake)) << fake;
        // The link bears the name ffmpeg, because the encoder is looked up on PATH by that name.
        fs::create_symlink(fake, root / "fakebin" / "ffmpeg");
        // The former PATH stays behind the fake's directory, so other programs are still found.
        setenv("PATH", ((root / "fakebin").string() + ":" + previousPath).c_str(), 1);
        // The fake keeps its records here: encoderCalls and onlyCall read calls, encodedFrom reads
        // made.
        setenv("FAKE_FFMPEG_DIR", (root / "fake").c_str(), 1);
        // Values inherited from the surrounding environment would change how the fake behaves, so
        // each test starts with none.
        for (const char* name : {"FAKE_FFMPEG_SLEEP", "FAKE_FFMPEG_FAIL", "FAKE_FFMPEG_STATUS", "FAKE_FFMPEG_SIGNAL"}) {
            unsetenv(name);
        }
    }

    void TearDown() override
    {
        setenv("PATH", previousPath.c_str(), 1);
        // The environment belongs to the whole process, so what a test sets here would reach the
        // tests after it.
        for (const char* name : {"FAKE_FFMPEG_DIR", "FAKE_FFMPEG_TEMPLATE", "FAKE_FFMPEG_SLEEP", "FAKE_FFMPEG_FAIL",
                                 "FAKE_FFMPEG_STATUS", "FAKE_FFMPEG_SIGNAL"}) {
            unsetenv(name);
        }
    }

    // An input under music/ with size bytes; with create false, only its record.
    AudioFile input(const std::string& name, int64_t size, bool create = true) const
    {
        fs::path path = music / name;
        if (create) {
            // The stream does not make directories: for a name such as sub/b.flac the test has to
            // create sub first.
            std::ofstream(path) << std::string(static_cast<size_t>(size), 'a');
        }
        // The record carries the given size even when no file was made, so such an input still has
        // its place in the order of work.
        return AudioFile{
            .Path = path, .Format = supportedFormatOf(path.extension().string()), .Size = size, .Modified = {}};
    }

    std::string inMusic(const std::string& name) const { return (music / name).string(); }

    // "encoded INPUT\n" for a target the fake encoder wrote, which it notes by device and inode.
    std::string encodedFrom(const fs::path& target) const
    {
        struct stat info {};
        // The text returned here cannot equal an "encoded" line, so a missing target fails the
        // comparison and names itself.
        if (stat(target.c_str(), &info) != 0) {
            return "no target " + target.string();
        }
        // The encoder writes under a temporary name, as onlyCall shows. Device and inode survive a
        // rename, so the record can still be found from the final target.
        return readFile(root / "fake" / "made" / (std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino)));
    }

    BatchOutcome convert(const std::vector<AudioFile>& files, const Config& config) const
    {
        MaybeError error;
        // The plan is made from the same list and settings that convertFiles then gets.
        std::vector<PlannedConversion> plan = planTargets(files, config);
        // capturedStdout hands back only the text, so the error leaves the lambda through the
        // captured variable.
        std::string out = capturedStdout([&] { error = convertFiles(files, plan, config, nullptr).Error; });
        return {out, error ? error->Text : ""};
    }

    size_t encoderCalls() const
    {
        fs::path calls = root / "fake" / "calls";
        // Counts one entry per call. Without the directory no call has reached the fake, which
        // counts as 0.
        return fs::exists(calls) ? static_cast<size_t>(std::distance(fs::directory_iterator(calls), {})) : 0;
    }

    // The arguments of the only encoder call, one per line, a temporary's id written ID.
    std::string onlyCall() const
    {
        // Takes the first entry found, whose place is unspecified if there are several, so a test
        // should check that encoderCalls is 1 beforehand.
        fs::directory_iterator calls(root / "fake" / "calls");
        static const std::regex id(R"(\.kalvon-[0-9]+-[0-9]+\.opus)");
        // The numbers differ from run to run: .a.kalvon-12-3.opus becomes .a.kalvon-ID.opus.
        return std::regex_replace(readFile(calls->path()), id, ".kalvon-ID.opus");
    }
};

// With a single thread the files finish in the order they are taken, which fixes both the progress
// lines and the order of the errors.
Config oneAtATime()
{
    Config config;
    config.Threads = 1;
    return config;
}

using BatchConvert = BatchTest;

TEST_F(BatchConvert, ProgressLinesAndClosingNewline)
{
    // The sizes fall from 30 to 10, so the order of work, longest first, is also the order of the
    // list.
    std::vector<AudioFile> files{input("a.mp3", 30), input("b.mp3", 20), input("c.mp3", 10)};
    BatchOutcome outcome = convert(files, oneAtATime());
    EXPECT_EQ(outcome.Error, "");
    EXPECT_EQ(masked(outcome.Out), "\r[1/3] 33.3% | OK: 1 | Fail: 0 | ETA: N | a.mp3" + blanks +
                                       "\r[2/3] 66.7% | OK: 2 | Fail: 0 | ETA: N | b.mp3" + blanks +
                                       "\r[3/3] 100.0% | OK: 3 | Fail: 0 | ETA: N | c.mp3" + blanks + "\n");
    // Checks that each target came from its own input, which the counts on the progress lines
    // cannot show.
    for (const char* name : {"a", "b", "c"}) {
        EXPECT_EQ(encodedFrom(music / (std::string(name) + ".opus")),
                  "encoded " + inMusic(name + std::string(".mp3")) + "\n");
    }
}

TEST_F(BatchConvert, FailuresAreCollectedInTheOrderRecorded)
{
    // Fails f1.mp3 and f2.mp3 with the status set below, while ok.mp3 goes through.
    setenv("FAKE_FFMPEG_FAIL", "*/f*", 1);
    setenv("FAKE_FFMPEG_STATUS", "3", 1);
    // One at a time, the longest first: f2, ok, f1.
    std::vector<AudioFile> files{input("f1.mp3", 10), input("f2.mp3", 30), input("ok.mp3", 20)};
    BatchOutcome outcome = convert(files, oneAtATime());
    // f2 comes before f1 although the list has them the other way round: errors stand in the order
    // in which the conversions failed.
    EXPECT_EQ(outcome.Error, "conversion errors: [failed to convert " + inMusic("f2.mp3") +
                                 ": ffmpeg conversion failed: exit status 3 failed to convert " + inMusic("f1.mp3") +
                                 ": ffmpeg conversion failed: exit status 3]");
    EXPECT_EQ(masked(outcome.Out), "\r[1/3] 33.3% | OK: 0 | Fail: 1 | ETA: N | f2.mp3" + blanks +
                                       "\r[2/3] 66.7% | OK: 1 | Fail: 1 | ETA: N | ok.mp3" + blanks +
                                       "\r[3/3] 100.0% | OK: 1 | Fail: 2 | ETA: N | f1.mp3" + blanks + "\n");
    // One call per file, so a failed encode is not tried again.
    EXPECT_EQ(encoderCalls(), 3u);
}

TEST_F(BatchConvert, MissingEncoderFailsEveryFile)
{
    fs::create_directories(root / "empty");
    // Replaces the whole PATH, which hides the fake and a real encoder alike.
    setenv("PATH", (root / "empty").c_str(), 1);
    // All have the same size, yet the flac is expected before the wav: at equal size the file
    // taken to hold more audio goes first.
    std::vector<AudioFile> files{input("a.mp3", 10), input("b.wav", 10), input("c.flac", 10)};
    BatchOutcome outcome = convert(files, oneAtATime());
    EXPECT_EQ(outcome.Error, "conversion errors: [failed to convert " + inMusic("a.mp3") + ": " + notFound +
                                 " failed to convert " + inMusic("c.flac") + ": " + notFound + " failed to convert " +
                                 inMusic("b.wav") + ": " + notFound + "]");
    // Compared without masked: no encode took any time, so the estimate is exactly 0s.
    EXPECT_EQ(outcome.Out, "\r[1/3] 33.3% | OK: 0 | Fail: 1 | ETA: 0s | a.mp3" + blanks +
                               "\r[2/3] 66.7% | OK: 0 | Fail: 2 | ETA: 0s | c.flac" + blanks +
                               "\r[3/3] 100.0% | OK: 0 | Fail: 3 | ETA: 0s | b.wav" + blanks + "\n");
}

TEST_F(BatchConvert, VerboseShowsEachFileAndNoProgress)
{
    Config config = oneAtATime();
    config.Verbose = true;
    // Channels shows up in two places below: the printed settings repeat the 6, while the encoder
    // is given -ac 2.
    config.Channels = 6;
    BatchOutcome outcome = convert({input("a.mp3", 10)}, config);
    EXPECT_EQ(outcome.Error, "");
    std::string in = inMusic("a.mp3");
    std::string target = inMusic("a.opus");
    EXPECT_EQ(outcome.Out, "Converting: " + in + " -> " + target + "\n" + "Converting " + in + " to " + target + "\n" +
                               "  Bitrate: 144 kbps (VBR)\n"
                               "  Compression: 0\n"
                               "  Sample Rate: 48000 Hz\n"
                               "  Channels: 6\n"
                               "  Format: opus\n");
    EXPECT_EQ(encoderCalls(), 1u);
    // The last argument is a hidden temporary name beside the target, not the target itself. Its
    // line end is part of the path literal, since each argument is recorded with one.
    EXPECT_EQ(onlyCall(), "-i\n" + in +
                              "\n-c:a\nlibopus\n-vbr\non\n-b:a\n144k\n-compression_level\n0\n"
                              "-ar\n48000\n-ac\n2\n-vn\n-truncate\n0\n-y\n" +
                              (music / ".a.kalvon-ID.opus\n").string());
}

TEST_F(BatchConvert, FlatOutputDirectoryGetsEveryTarget)
{
    fs::create_directories(music / "sub");
    fs::create_directories(root / "out"); // The run makes it before the batch.
    Config config;
    // KeepTree is left unset, so sub/b.flac lands directly in out. Threads keeps its default too,
    // so the test looks at the targets and not at the order of the output.
    config.OutputDir = (root / "out").string();
    BatchOutcome outcome = convert({input("a.mp3", 10), input("sub/b.flac", 10)}, config);
    EXPECT_EQ(outcome.Error, "");
    EXPECT_EQ(encodedFrom(root / "out/a.opus"), "encoded " + inMusic("a.mp3") + "\n");
    EXPECT_EQ(encodedFrom(root / "out/b.opus"), "encoded " + inMusic("sub/b.flac") + "\n");
}

TEST_F(BatchConvert, ClashesNeverReachTheEncoder)
{
    Config config = oneAtATime();
    // With ogg as the format, x.ogg would be its own target, and a.mp3 and a.wav would share
    // a.ogg.
    config.Format = "ogg";
    // Deletion makes the clashes matter: a refused input has to keep its file, and a.mp3 alone,
    // which was converted, may go.
    config.DeleteOriginal = true;
    // At equal size the wav holds the least audio, so it comes last.
    std::vector<AudioFile> files{input("a.mp3", 5), input("a.wav", 5), input("x.ogg", 5)};
    BatchOutcome outcome = convert(files, config);
    EXPECT_EQ(outcome.Error, "conversion errors: [failed to convert " + inMusic("x.ogg") + ": target " +
                                 inMusic("x.ogg") + " would overwrite input " + inMusic("x.ogg") +
                                 " failed to convert " + inMusic("a.wav") + ": target " + inMusic("a.ogg") +
                                 " is also the target of " + inMusic("a.mp3") + "]");
    EXPECT_EQ(masked(outcome.Out), "\r[1/3] 33.3% | OK: 1 | Fail: 0 | ETA: N | a.mp3" + blanks +
                                       "\r[2/3] 66.7% | OK: 1 | Fail: 1 | ETA: N | x.ogg" + blanks +
                                       "\r[3/3] 100.0% | OK: 1 | Fail: 2 | ETA: N | a.wav" + blanks + "\n");
    EXPECT_EQ(encoderCalls(), 1u);
    // Five bytes were written to each input, so the same five letters prove that neither was
    // overwritten.
    EXPECT_EQ(readFile(music / "x.ogg"), "aaaaa");
    EXPECT_EQ(readFile(music / "a.wav"), "aaaaa");
    EXPECT_EQ(encodedFrom(music / "a.ogg"), "encoded " + inMusic("a.mp3") + "\n");
    EXPECT_FALSE(fs::exists(music / "a.mp3"));
}

TEST_F(BatchConvert, CopiesNeverReachTheEncoderAndCountAsConverted)
{
    Config config = oneAtATime();
    config.InputDir = music.string();
    config.OutputDir = (root / "out").string();
    // The part of each path below InputDir is kept, so sub/a.mp3 goes to out/sub. The test creates
    // neither directory, so their creation is checked as well.
    config.KeepTree = true;
    // An mp3 is copied byte for byte and keeps its extension, while the flac is encoded; hence two
    // files counted as OK but one encoder call.
    config.CopyExtensions = "mp3";
    fs::create_directories(music / "sub");
    BatchOutcome outcome = convert({input("sub/a.mp3", 20), input("b.flac", 10)}, config);
    EXPECT_EQ(outcome.Error, "");
    EXPECT_EQ(masked(outcome.Out), "\r[1/2] 50.0% | OK: 1 | Fail: 0 | ETA: N | a.mp3" + blanks +
                                       "\r[2/2] 100.0% | OK: 2 | Fail: 0 | ETA: N | b.flac" + blanks + "\n");
    EXPECT_EQ(encoderCalls(), 1u);
    EXPECT_EQ(readFile(root / "out/sub/a.mp3"), std::string(20, 'a'));
    EXPECT_EQ(encodedFrom(root / "out/b.opus"), "encoded " + inMusic("b.flac") + "\n");
}

using BatchDelete = BatchTest;

TEST_F(BatchDelete, OnlyConvertedOriginalsGo)
{
    // No status is set here, and the fake then ends with 1, as the expected error shows.
    setenv("FAKE_FFMPEG_FAIL", "*/bad.mp3", 1);
    Config config = oneAtATime();
    config.DeleteOriginal = true;
    // One at a time: bad, gone (whose file is already missing), ok.
    std::vector<AudioFile> files{input("ok.mp3", 10), input("gone.mp3", 20, false), input("bad.mp3", 30)};
    BatchOutcome outcome = convert(files, config);
    // The missing input fails at its stat, with the system's reason in the message, and the batch
    // still goes on to ok.mp3.
    EXPECT_EQ(outcome.Error, "conversion errors: [failed to convert " + inMusic("bad.mp3") +
                                 ": ffmpeg conversion failed: exit status 1 failed to convert " + inMusic("gone.mp3") +
                                 ": stat " + inMusic("gone.mp3") + ": no such file or directory]");
    EXPECT_EQ(masked(outcome.Out), "\r[1/3] 33.3% | OK: 0 | Fail: 1 | ETA: N | bad.mp3" + blanks +
                                       "\r[2/3] 66.7% | OK: 0 | Fail: 2 | ETA: N | gone.mp3" + blanks +
                                       "\r[3/3] 100.0% | OK: 1 | Fail: 2 | ETA: N | ok.mp3" + blanks + "\n");
    EXPECT_FALSE(fs::exists(music / "ok.mp3"));
    EXPECT_TRUE(fs::exists(music / "ok.opus"));
    // The original of a failed conversion must stay, and no target may be left for it.
    EXPECT_TRUE(fs::exists(music / "bad.mp3"));
    EXPECT_FALSE(fs::exists(music / "bad.opus"));
    EXPECT_FALSE(fs::exists(music / "gone.opus"));
}

TEST_F(BatchDelete, WithoutTheOptionOriginalsStay)
{
    BatchOutcome outcome = convert({input("a.mp3", 10), input("b.wav", 10)}, Config{});
    EXPECT_EQ(outcome.Error, "");
    EXPECT_TRUE(fs::exists(music / "a.mp3"));
    EXPECT_TRUE(fs::exists(music / "b.wav"));
    EXPECT_TRUE(fs::exists(music / "a.opus"));
    EXPECT_TRUE(fs::exists(music / "b.opus"));
}

// The parameter is Threads; below 1 it means one encoder per online processor.
class BatchThreads : public testing::TestWithParam<int64_t> {};

// In process, through the batch's seam: each conversion waits until as many run as may (or the
// last has begun), so the bound is reached however slow the machine, and counts how many run at once.
TEST_P(BatchThreads, NeverMoreConversionsThanThreadsAndThatManyReached)
{
    int64_t threads = GetParam();
    size_t bound = threads >= 1 ? static_cast<size_t>(threads) : usableProcessors();
    std::vector<AudioFile> files;
    // Two full rounds and one file over: with a bound of 3 there are 7 files, in rounds of 3, 3
    // and 1.
    for (size_t i = 0; i < 2 * bound + 1; ++i) {
        std::string name = "f";
        name.append(std::to_string(i)).append(".mp3");
        // Just records, with no files behind them: the converter below does not touch its paths.
        files.push_back(AudioFile{.Path = name, .Format = ".mp3", .Size = 10, .Modified = {}});
    }
    std::mutex lock;
    std::condition_variable released;
    size_t running = 0;
    size_t mostRunning = 0;
    size_t started = 0;
    size_t generation = 0; // Goes up each time a round is let go.
    FileConverter convert = [&](const std::string&, const std::string&, const EncoderSettings&, Publishing,
                                const HeaderLook&, RunContext&) {
        // Guards the counters, which the converting threads share; the wait gives it up so that
        // others can enter.
        std::unique_lock guard(lock);
        // A waiting conversion watches for the round to change and not for a count, because
        // running may already have moved on when it wakes. With a bound of 3, two wait at
        // generation 0 and the third raises it to 1.
        size_t entered = generation;
        mostRunning = std::max(mostRunning, ++running);
        // The last file may find its round unfilled, so its start also lets everyone go.
        if (++started == files.size() || running == bound) {
            ++generation;
            released.notify_all();
        } else {
            released.wait(guard, [&] { return generation != entered; });
        }
        --running;
        return TargetResult{};
    };
    Config config;
    config.Threads = threads;
    config.Verbose = true; // No progress line to capture.
    // One default entry per file is enough, since the converter ignores the targets.
    std::vector<PlannedConversion> plan(files.size());
    std::string out = capturedStdout([&] { EXPECT_FALSE(convertFiles(files, plan, config, nullptr, convert).Error); });
    EXPECT_EQ(started, files.size());
    // Equality checks both sides: more than bound at once would raise the peak, and fewer would
    // leave it short.
    EXPECT_EQ(mostRunning, bound);
}

// 0 and -2 both take the branch below 1, where usableProcessors gives the bound.
INSTANTIATE_TEST_SUITE_P(BatchCounts, BatchThreads, testing::Values(1, 3, 0, -2));

} // namespace
