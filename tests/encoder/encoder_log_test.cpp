/*
 * Checks what is read out of ffmpeg's log: the one-line reason for a failure, the measured
 * loudness, and the bounded tail kept of a long log. The EncoderReason tests run the real encoder
 * on small files and read the log it leaves, which shows whether the rules fit the installed
 * ffmpeg. The other tests feed fixed log texts to encoderReason, integratedLoudness and
 * appendEncoderLog, and so need no encoder. Where a run writes to a temporary file, the reason
 * must name the target instead.
 */
#include "encoder/encoder_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace {

// What the real encoder writes when run as kalvon runs it, made at test time.
class EncoderReason : public testing::Test {
protected:
    // Shared by the tests of the suite, so the audio is made once. A pointer lets
    // TearDownTestSuite destroy the directory when the suite ends instead of at program exit.
    // Files written by one test are still there for the next.
    static inline std::unique_ptr<TempDir> dir;
    static inline bool made = false;

    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        // Stays false if either file could not be made; SetUp passes it to fixtureMade before each
        // test. Two seconds are enough for most tests, while the longer file is there to overfill
        // the small disk in NamesTheTargetOnAFullDisk.
        made = makeWithFfmpeg("sine=duration=2", "", dir->at("tone.wav")) &&
               makeWithFfmpeg("sine=duration=5", "", dir->at("five.wav"));
        dir->file("text.mp3", "just some words, no audio at all\n");
        dir->file("notes.flac", "just some notes\n");
        dir->file("empty.wav");
        dir->dir("out");
    }

    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override { fixtureMade(made, "the audio files"); }

    // The reason the encoder gives for input, writing to temporary in place of target.
    static std::string reasonFor(const std::string& input, const std::string& temporary, const std::string& target,
                                 const Config& config, const std::string& command = "")
    {
        // The outcome of the run is ignored on purpose, since most callers expect a failure and a
        // full disk can even end with exit status 0. Only the log counts. It is read straight
        // away, because the next run uses the same path.
        runRealEncoder(input, temporary, config, dir->at("log"), command);
        return encoderReason(readFile(dir->at("log")), temporary, target);
    }
};

// How much of the reason has to match: all of it, only its start where the rest depends on the
// encoder, or only its end where a long reason loses its middle.
enum class Match { whole, start, end };

void expectReason(const std::string& reason, const std::string& expected, Match match, const std::string& name)
{
    // The shorter of the two lengths keeps the subtraction below from wrapping around. With a
    // reason of 10 bytes and 28 expected, length is 10, the whole reason is compared, and the
    // check fails with a readable message instead of an exception from substr.
    size_t length = std::min(reason.size(), expected.size());
    std::string compared = match == Match::whole   ? reason
                           : match == Match::start ? reason.substr(0, length)
                                                   : reason.substr(reason.size() - length);
    EXPECT_EQ(compared, expected) << name << ": " << reason;
    // From here on come rules for any reason, whatever its text: at most 200 bytes, a single line,
    // and no trace of the temporary's name that these tests use.
    EXPECT_LE(reason.size(), 200u) << name;
    EXPECT_EQ(reason.find_first_of("\n\r"), std::string::npos) << name;
    EXPECT_EQ(reason.find(".temporary.opus"), std::string::npos) << name;
}

// Builds a changed Config inside an expression, so that a table entry can state its settings in
// place.
Config withSettings(const std::function<void(Config&)>& change)
{
    Config config;
    change(config);
    return config;
}

TEST_F(EncoderReason, GivesTheEncodersOwnWordsForEachFault)
{
    // 251 letters plus ".wav" make a name of 255 bytes, the usual limit on Linux, so the input can
    // exist. With ".opus" it is 256 bytes and the output can't be created.
    std::string longName = dir->at(std::string(251, 'y'));
    // file() takes a name relative to the directory, so the directory's path and the slash after
    // it are cut off first.
    dir->file(longName.substr(dir->Path.size() + 1) + ".wav", readFile(dir->at("tone.wav")));
    // The cases share this one output; the "-y" among the encoder's arguments lets a later run
    // overwrite what an earlier one left.
    const std::string temporary = dir->at("out/.temporary.opus");
    const std::string target = dir->at("out/a.opus");
    struct Case {
        const char* Name;
        std::string Input;
        Config Settings;
        std::string Reason;
        Match Matching = Match::whole;
    };
    const Case cases[] = {
        {"a whole conversion", dir->at("tone.wav"), Config{}, ""},
        {"a sample rate libopus lacks", dir->at("tone.wav"), withSettings([](Config& c) { c.SampleRate = 44100; }),
         "Specified sample rate 44100 is not supported"},
        {"the same while the loudness is measured", dir->at("tone.wav"), withSettings([](Config& c) {
             c.SampleRate = 44100;
             // With the loudness filter on, ffmpeg logs more, and the reason must still be the
             // same as without it.
             c.Gain = true;
         }),
         "Specified sample rate 44100 is not supported"},
        {"a whole conversion with its loudness", dir->at("tone.wav"), withSettings([](Config& c) { c.Gain = true; }),
         ""},
        {"a bit rate out of range", dir->at("tone.wav"), withSettings([](Config& c) { c.Bitrate = 999; }),
         "The bit rate 999000 bps is unsupported. Please choose a value between 500 and 512000."},
        {"a text file named .mp3", dir->at("text.mp3"), Config{}, "Failed to read frame size: ", Match::start},
        {"a text file named .flac", dir->at("notes.flac"), Config{},
         "Cannot determine format of input stream 0:0 after EOF"},
        {"an empty .wav", dir->at("empty.wav"), Config{},
         dir->at("empty.wav") + ": Invalid data found when processing input"},
        {"a missing input", dir->at("missing.wav"), Config{}, dir->at("missing.wav") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        expectReason(reasonFor(c.Input, temporary, target, c.Settings), c.Reason, c.Matching, c.Name);
    }
    // Written under its own name: one byte longer than a name may be, and longer than a reason.
    expectReason(reasonFor(longName + ".wav", longName + ".opus", longName + ".opus", Config{}),
                 "yyyy.opus: File name too long", Match::end, "a name at the length limit");
}

TEST_F(EncoderReason, NamesTheTargetOnAReadOnlyDirectory)
{
    // Permission bits don't stop root, so the encoder has to run as another user, and only a
    // privileged process can switch to one.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    }
    dir->dir("read-only");
    // The unprivileged user must be able to pass through the directory and read the input.
    // Otherwise the denial would be about tone.wav and not about the target.
    chmod(dir->Path.c_str(), 0755);
    chmod(dir->at("tone.wav").c_str(), 0644);
    // Can be listed and entered but not written, so creating the temporary is what fails.
    chmod(dir->at("read-only").c_str(), 0555);
    std::string drop = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    // A trial run with a harmless command: where setpriv is missing or not permitted the test is
    // skipped, instead of taking setpriv's own complaint for the encoder's.
    if (std::system((drop + " true").c_str()) != 0) {
        GTEST_SKIP() << "cannot drop to user 65534 with setpriv";
    }
    std::string target = dir->at("read-only/a.opus");
    // ffmpeg is given the temporary's path and complains about that, while the expected text names
    // the target.
    expectReason(reasonFor(dir->at("tone.wav"), dir->at("read-only/.temporary.opus"), target, Config{}, drop),
                 target + ": Permission denied", Match::whole, "a read-only directory");
}

// ffmpeg exits 0 over a cut-short target here and says so only on its standard error.
TEST_F(EncoderReason, NamesTheTargetOnAFullDisk)
{
    dir->dir("full");
    // Five seconds at the default 144 kb/s come to about 90 kB, more than the 64 kB of this file
    // system, whereas the two-second tone at about 36 kB would fit.
    if (mount("tmpfs", dir->at("full").c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    std::string target = dir->at("full/a.opus");
    // The log lies outside the small file system, so the full disk can't cut off the message
    // looked for.
    std::string reason = reasonFor(dir->at("five.wav"), dir->at("full/.temporary.opus"), target, Config{});
    // Unmounted before the check and with no assertion in between that could return early, so the
    // mount doesn't outlive the test and get in the way of removing the directory.
    umount(dir->at("full").c_str());
    expectReason(reason, "Error writing trailer of " + target + ": No space left on device", Match::whole,
                 "a full disk");
}

// The banner and stream listing that ffmpeg 5.1 writes before its messages, run as kalvon runs it.
const std::string banner = "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\n"
                           "  built with gcc 12 (Debian 12.2.0-14+deb12u1)\n"
                           "Input #0, wav, from 'tone.wav':\n"
                           "  Duration: 00:00:02.00, bitrate: 705 kb/s\n"
                           "  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, mono, s16, 705 kb/s\n"
                           "Stream mapping:\n"
                           "  Stream #0:0 -> #0:0 (pcm_s16le (native) -> opus (libopus))\n"
                           "Guessed Channel Layout for Input Stream #0.0 : mono\n";

// What ffmpeg 5.1 wrote for each fault met so far, and the reason kalvon gives for it.
TEST(EncoderReasonRule, TakesTheCauseOverStepsRestatementsAndWarnings)
{
    struct Case {
        const char* Name;
        std::string Log;
        std::string Reason;
    };
    // The cases fix an order of preference. A specific message wins over the general line after
    // it: "moov atom not found" over "notes.m4a: Invalid data found when processing input". That
    // general line is used when it stands alone, as for the empty .wav. "Error initializing output
    // stream" counts only if nothing better came before, and "Conversion failed!" never does.
    // Warnings about a low score are passed over, and a prefix such as "[libopus @ 0x1] " is
    // dropped. Of the two errors on a full disk the first is taken.
    const Case cases[] = {
        {"nothing said", "", ""},
        {"only the report", banner + "Press [q] to stop, [?] for help\n", ""},
        {"only the closing summary", banner + "Conversion failed!\n", ""},
        {"a text file named .flac",
         "[flac @ 0x5564d484b5c0] Format flac detected only with low score of 1, misdetection possible!\n"
         "[flac @ 0x5564d484b5c0] Could not find codec parameters for stream 0 (Audio: flac, 0 channels): "
         "unspecified sample format\n"
         "Consider increasing the value for the 'analyzeduration' (0) and 'probesize' (5000000) options\n"
         "Input #0, flac, from 'notes.flac':\n  Duration: N/A, bitrate: N/A\n  Stream #0:0: Audio: flac, 0 channels\n"
         "Stream mapping:\n  Stream #0:0 -> #0:0 (flac (native) -> opus (libopus))\n"
         "Cannot determine format of input stream 0:0 after EOF\nError marking filters as finished\nConversion "
         "failed!\n",
         "Cannot determine format of input stream 0:0 after EOF"},
        {"a text file named .mp3",
         "[mp3 @ 0x5581afc125c0] Format mp3 detected only with low score of 1, misdetection possible!\n"
         "[mp3 @ 0x5581afc125c0] Failed to read frame size: Could not seek to 1034.\nt.mp3: Invalid argument\n",
         "Failed to read frame size: Could not seek to 1034."},
        {"a text file named .m4a",
         "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5624444d95c0] Format mov,mp4,m4a,3gp,3g2,mj2 detected only with low score of 1, "
         "misdetection possible!\n[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5624444d95c0] moov atom not found\n"
         "notes.m4a: Invalid data found when processing input\n",
         "moov atom not found"},
        {"an empty .wav", "e.wav: Invalid data found when processing input\n",
         "e.wav: Invalid data found when processing input"},
        {"a sample rate libopus lacks",
         banner + "[libopus @ 0x55641793c680] Specified sample rate 44100 is not supported\n"
                  "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 - maybe "
                  "incorrect parameters such as bit_rate, rate, width or height\nConversion failed!\n",
         "Specified sample rate 44100 is not supported"},
        {"a bit rate out of range",
         banner +
             "[libopus @ 0x556c8afe7680] The bit rate 999000 bps is unsupported. Please choose a value between "
             "500 and 512000.\nError initializing output stream 0:0 -- Error while opening encoder for output "
             "stream #0:0 - maybe incorrect parameters such as bit_rate, rate, width or height\nConversion failed!\n",
         "The bit rate 999000 bps is unsupported. Please choose a value between 500 and 512000."},
        {"a step failed and nothing before says why",
         banner + "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0\n"
                  "Conversion failed!\n",
         "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0"},
        {"a missing input", "missing.wav: No such file or directory\n", "missing.wav: No such file or directory"},
        {"an unreadable input", "unreadable.wav: Permission denied\n", "unreadable.wav: Permission denied"},
        {"a read-only output directory", banner + "ro/a.opus: Permission denied\n", "ro/a.opus: Permission denied"},
        {"a name too long", banner + "yyyy.opus: File name too long\n", "yyyy.opus: File name too long"},
        {"a full disk, amid statistics",
         banner + "Output #0, opus, to 'full/a.opus':\n  Stream #0:0: Audio: opus, 48000 Hz, stereo, s16, 144 kb/s\n"
                  "size=       0kB time=00:00:00.03 bitrate=  32.7kbits/s speed=N/A    \r"
                  "Error writing trailer of full/a.opus: No space left on device\n"
                  "size=      64kB time=00:00:10.01 bitrate=  52.4kbits/s speed= 353x    \n"
                  "video:0kB audio:143kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n"
                  "Error closing file full/a.opus: No space left on device\n",
         "Error writing trailer of full/a.opus: No space left on device"},
        {"no line break at the end", "[libopus @ 0x1] Specified sample rate 44100 is not supported",
         "Specified sample rate 44100 is not supported"},
    };
    for (const Case& c : cases) {
        // No temporary and no target are given, so the paths in these logs have to come through
        // unchanged.
        EXPECT_EQ(encoderReason(c.Log, "", ""), c.Reason) << c.Name;
    }
}

TEST(EncoderReasonRule, WritesTheTargetForEachMentionOfTheTemporary)
{
    // The path appears twice, so replacing only the first mention would fail.
    std::string log = "Error writing trailer of d/.a.tmp.opus: d/.a.tmp.opus is full\n";
    EXPECT_EQ(encoderReason(log, "d/.a.tmp.opus", "d/a.opus"), "Error writing trailer of d/a.opus: d/a.opus is full");
    // An empty temporary means there is nothing to replace; it must not be searched for, as an
    // empty text matches at every position.
    EXPECT_EQ(encoderReason(log, "", "d/a.opus"), "Error writing trailer of d/.a.tmp.opus: d/.a.tmp.opus is full");
}

TEST(EncoderReasonRule, CutsALongReasonInTheMiddleOnACharactersStart)
{
    std::string path;
    // 100 characters of two bytes each make 200 bytes, and the message after them adds 20, so the
    // reason is 20 bytes over its limit and must be cut.
    for (int i = 0; i < 100; ++i) {
        path += "\xc3\xa9"; // é
    }
    std::string reason = encoderReason(path + ": File name too long\n", "", "");
    EXPECT_LE(reason.size(), 200u);
    EXPECT_EQ(reason.substr(0, 4), "\xc3\xa9\xc3\xa9");
    // A whole character on either side of the dots: a cut at a fixed byte could leave half of one,
    // which is not valid UTF-8.
    EXPECT_NE(reason.find("\xc3\xa9...\xc3\xa9"), std::string::npos) << reason;
    // 22 bytes are the last two-byte character and the 20 bytes of the message. The end must
    // survive, since it says what went wrong.
    EXPECT_EQ(reason.substr(reason.size() - 22), "\xc3\xa9: File name too long");
    // The cut may not take much more than needed: moving to a character's start costs a few bytes,
    // not a large part of the path.
    EXPECT_GE(reason.size(), 190u);
}

// What ffmpeg 5.1 writes last with -af ebur128=framelog=verbose, for a loudness of i.
std::string loudnessSummary(const std::string& i, const std::string& threshold = "-31.1")
{
    // The value goes in exactly as given, padding included, so a case can pass "  2.5" or a
    // garbled "-21.1x". The other lines matter too: two thresholds and the loudness range also end
    // in LUFS or LU and must not be taken for the integrated value.
    return "video:0kB audio:46kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 1.376903%\n"
           "[Parsed_ebur128_0 @ 0x55e288bf9380] Summary:\n\n  Integrated loudness:\n    I:         " +
           i + " LUFS\n    Threshold: " + threshold +
           " LUFS\n\n  Loudness range:\n    LRA:        20.0 LU\n    Threshold: -41.1 LUFS\n"
           "    LRA low:   -41.1 LUFS\n    LRA high:  -21.1 LUFS\n";
}

TEST(IntegratedLoudness, ReadsTheLastSummaryOfTheLoudnessFilter)
{
    struct Case {
        const char* Name;
        std::string Log;
        // Empty where there is no usable measurement. -70.0 is the gate of the loudness measure
        // and so means silence, while -69.9 still counts. The number must be finite, be followed
        // by "LUFS" and stand under the heading of the ebur128 filter.
        std::optional<double> Lufs;
    };
    const Case cases[] = {
        {"a tone", loudnessSummary("-21.1"), -21.1},
        {"loud", loudnessSummary("  2.5"), 2.5},
        {"just above the gate", loudnessSummary("-69.9"), -69.9},
        {"silence, at the gate", loudnessSummary("-70.0", "  0.0"), std::nullopt},
        {"not finite", loudnessSummary(" -inf"), std::nullopt},
        {"not a number", loudnessSummary("  nan"), std::nullopt},
        {"garbled", loudnessSummary("-21.1x"), std::nullopt},
        {"another unit", "[Parsed_ebur128_0 @ 0x1] Summary:\n    I:         -21.1 LU\n", std::nullopt},
        {"no summary", "    I:         -21.1 LUFS\n", std::nullopt},
        {"another filter's summary", "[Parsed_volumedetect_0 @ 0x1] Summary:\n    I:         -21.1 LUFS\n",
         std::nullopt},
        {"nothing at all", "", std::nullopt},
        // Only a line of the summary counts, and of two summaries the last.
        {"a tag that looks like one", "  Metadata:\n    I:         -5.0 LUFS\n" + loudnessSummary("-21.1"), -21.1},
        {"the last of two", loudnessSummary("-30.0") + "Output #1\n" + loudnessSummary("-12.3"), -12.3},
        {"cut short after its heading", "[Parsed_ebur128_0 @ 0x1] Summary:\n", std::nullopt},
    };
    for (const Case& c : cases) {
        // An exact comparison works here, because parsing "-21.1" gives the same nearest double as
        // the literal in the table.
        EXPECT_EQ(integratedLoudness(c.Log), c.Lufs) << c.Name;
    }
}

TEST_F(EncoderReason, TheRealEncoderStatesTheLoudnessOfWhatItEncodes)
{
    Config config;
    config.Gain = true;
    // Stops the test if the run fails, since the log would then say nothing about loudness.
    ASSERT_TRUE(runRealEncoder(dir->at("tone.wav"), dir->at("out/tone.opus"), config, dir->at("log")));
    std::optional<double> lufs = integratedLoudness(readFile(dir->at("log")));
    // Must be an ASSERT: the next check dereferences the value.
    ASSERT_TRUE(lufs);
    // ffmpeg's sine is at an eighth of full scale: about -21 LUFS.
    EXPECT_NEAR(*lufs, -21.5, 1.0);
    // The same input and log path without Gain: no loudness filter runs, so no summary may be
    // found, not even the one from the run before.
    ASSERT_TRUE(runRealEncoder(dir->at("tone.wav"), dir->at("out/tone.opus"), Config{}, dir->at("log")));
    EXPECT_EQ(integratedLoudness(readFile(dir->at("log"))), std::nullopt);
}

TEST(EncoderLogTail, KeepsTheLastLinesOfMegabytesWithinItsBound)
{
    EncoderLog log;
    // Ends in a carriage return, as ffmpeg's progress lines do, and has no newline. 40000 of these
    // 55-byte pieces come to 2.2 MB with no line feed among them, so a carriage return has to
    // count as the end of a line when the log is trimmed.
    std::string statistics = "size=  1kB time=00:00:01.00 bitrate= 1kbits/s speed=1x\r";
    size_t largest = 0;
    for (int i = 0; i < 40000; ++i) {
        appendEncoderLog(log, statistics);
        // Capacity, not size, is the memory really held, and the largest value over all rounds
        // catches a peak between two trims.
        largest = std::max(largest, log.Tail.capacity());
    }
    appendEncoderLog(log, "Error writing trailer of a.opus: No space left on device\n");
    // The buffer may grow past Limit before it is trimmed, hence the factor; without trimming it
    // would keep growing with the input.
    EXPECT_LE(largest, 4 * log.Limit);
    EXPECT_EQ(encoderReason(log.Tail, "", ""), "Error writing trailer of a.opus: No space left on device");
    // What is kept begins at a line's start, not inside a line cut off.
    EXPECT_EQ(log.Tail.substr(0, 5), "size=");

    EncoderLog once;
    // The opposite case: one append with a single line of 3 MiB, so the trimming has to work
    // within one call and can't rely on many small ones.
    appendEncoderLog(once, std::string(3 << 20, 'x') + "\n[libopus @ 0x1] Specified sample rate 1 is not supported\n");
    EXPECT_LE(once.Tail.size(), once.Limit);
    // The short line after the long one must survive whole, with its prefix still recognised and
    // removed.
    EXPECT_EQ(encoderReason(once.Tail, "", ""), "Specified sample rate 1 is not supported");
}

} // namespace
