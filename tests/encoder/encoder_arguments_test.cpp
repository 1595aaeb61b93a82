/*
 * Compares the complete ffmpeg argument list with expected lists, so that a missing, extra or
 * misplaced argument fails. One table varies the configuration, which passes through
 * encoderSettingsOf to encoderArguments, while the input stays "a.mp3". The other table varies the
 * path under default settings. A separate test pins the one-line text that recordedSettings makes
 * from the same settings.
 */
#include "encoder/encoder_arguments.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

// The arguments up to "-ac" and its value, for the given input and number texts.
Arguments settings(const std::string& input, const std::string& bitrate, const std::string& compression,
                   const std::string& rate, const std::string& channels)
{
    // The bitrate text must already carry its "k", as in "144k"; nothing is added or converted
    // here.
    return {"-i",        input, "-c:a", "libopus", "-vbr",  "on", "-b:a", bitrate, "-compression_level",
            compression, "-ar", rate,   "-ac",     channels};
}

// Takes the first list by value, so it can grow and return that copy without touching the
// caller's.
Arguments concat(Arguments first, const Arguments& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct SettingsCase {
    const char* Name;
    // Changes a default Config in place; whatever it leaves alone keeps its default and shows up
    // as such in Expected.
    std::function<void(Config&)> Configure;
    const char* Target;
    Arguments Expected;
};

// The first two cases spell out the full list, so they hold even if the helper settings() were
// wrong. The rest use it and show only what differs.
const SettingsCase settingsCases[] = {
    {"defaults",
     [](Config&) {},
     "a.opus",
     {"-i", "a.mp3", "-c:a", "libopus", "-vbr", "on", "-b:a", "144k", "-compression_level", "0", "-ar", "48000", "-ac",
      "2", "-vn", "-truncate", "0", "-y", "a.opus"}},
    {"ogg with every setting changed",
     [](Config& c) {
         // One channel stays "1", while 6, 0 and -1 in the cases below all come out as "2".
         c.Channels = 1;
         // Only this exact text adds "-f ogg", between "-vn" and "-truncate"; the cases with "OGG"
         // and "ogg " expect no "-f" at all.
         c.Format = "ogg";
         c.Bitrate = 96;
         c.Compression = 10;
         c.SampleRate = 24000;
     },
     "a.ogg",
     {"-i", "a.mp3", "-c:a",  "libopus", "-vbr", "on",  "-b:a", "96k", "-compression_level",
      "10", "-ar",   "24000", "-ac",     "1",    "-vn", "-f",   "ogg", "-truncate",
      "0",  "-y",    "a.ogg"}},
    {"six channels become two", [](Config& c) { c.Channels = 6; }, "a.opus",
     concat(settings("a.mp3", "144k", "0", "48000", "2"), {"-vn", "-truncate", "0", "-y", "a.opus"})},
    {"zero channels become two", [](Config& c) { c.Channels = 0; }, "a.opus",
     concat(settings("a.mp3", "144k", "0", "48000", "2"), {"-vn", "-truncate", "0", "-y", "a.opus"})},
    {"negative numbers pass unchanged",
     [](Config& c) {
         // Numbers out of range are not corrected, so ffmpeg itself gets to refuse them: -5
         // becomes "-5k". Only the channel count is adjusted.
         c.Bitrate = -5;
         c.Compression = -1;
         c.SampleRate = -48000;
         c.Channels = -1;
     },
     "a.opus", concat(settings("a.mp3", "-5k", "-1", "-48000", "2"), {"-vn", "-truncate", "0", "-y", "a.opus"})},
    {"large numbers in plain decimal",
     [](Config& c) {
         // The largest signed 64-bit value: the "k" has to be appended as text, since multiplying
         // by 1000 would overflow.
         c.Bitrate = 9223372036854775807;
         c.SampleRate = 1000000;
     },
     "a.opus",
     concat(settings("a.mp3", "9223372036854775807k", "0", "1000000", "2"), {"-vn", "-truncate", "0", "-y", "a.opus"})},
    {"OGG in capitals names no container", [](Config& c) { c.Format = "OGG"; }, "a.opus",
     concat(settings("a.mp3", "144k", "0", "48000", "2"), {"-vn", "-truncate", "0", "-y", "a.opus"})},
    {"gain measured right after the channels", [](Config& c) { c.Gain = true; }, "a.opus",
     concat(settings("a.mp3", "144k", "0", "48000", "2"),
            {"-af", "ebur128=framelog=verbose", "-vn", "-truncate", "0", "-y", "a.opus"})},
    {"ogg with a blank names no container", [](Config& c) { c.Format = "ogg "; }, "a.opus",
     concat(settings("a.mp3", "144k", "0", "48000", "2"), {"-vn", "-truncate", "0", "-y", "a.opus"})},
};

TEST(EncoderArguments, SettingsInOrder)
{
    for (const SettingsCase& c : settingsCases) {
        Config config;
        c.Configure(config);
        EXPECT_EQ(encoderArguments("a.mp3", c.Target, encoderSettingsOf(config)), c.Expected) << c.Name;
    }
}

// Each path is tried both as input and as output. A colon calls for "./" only when no slash comes
// before it: "disc:1/a.mp3" gets the prefix, "disc/a:b.mp3" does not. A leading dash calls for it
// only as output, because after "-i" ffmpeg takes the next argument as a value whatever it starts
// with.
struct PathCase {
    const char* Path;
    const char* AsInput;  // After "-i".
    const char* AsOutput; // After "-truncate", "0", "-y".
};

// ffmpeg reads "x:..." as a protocol and a last argument "-..." as an option.
const PathCase pathCases[] = {
    {"a.mp3", "a.mp3", "a.mp3"},
    {"music/rock/a.mp3", "music/rock/a.mp3", "music/rock/a.mp3"},
    {"intro:outro.mp3", "./intro:outro.mp3", "./intro:outro.mp3"},
    {"http:x.wav", "./http:x.wav", "./http:x.wav"},
    {":a.mp3", "./:a.mp3", "./:a.mp3"},
    {"disc:1/a.mp3", "./disc:1/a.mp3", "./disc:1/a.mp3"},
    {"disc/a:b.mp3", "disc/a:b.mp3", "disc/a:b.mp3"},
    {"./a:b.mp3", "./a:b.mp3", "./a:b.mp3"},
    {"/music/a:b.mp3", "/music/a:b.mp3", "/music/a:b.mp3"},
    {"/a:b/c.mp3", "/a:b/c.mp3", "/a:b/c.mp3"},
    {"-a.mp3", "-a.mp3", "./-a.mp3"},
    {"-", "-", "./-"},
    {"-x:y.mp3", "./-x:y.mp3", "./-x:y.mp3"},
    {"dir/-a.opus", "dir/-a.opus", "dir/-a.opus"},
    {"../-a.opus", "../-a.opus", "../-a.opus"},
    {"a b\tc\n.mp3", "a b\tc\n.mp3", "a b\tc\n.mp3"},
};

// The line a target records changes with every argument that shapes the audio, and with
// nothing else: not the format, which is the target's name.
TEST(EncoderSettings, NameWhatShapesTheAudio)
{
    Config config;
    EXPECT_EQ(recordedSettings(encoderSettingsOf(config)), "libopus vbr=on b=144k compression_level=0 ar=48000 ac=2");
    config.Format = "ogg";
    // Six channels are encoded as two, which is also the default, so the line must stay as it was.
    config.Channels = 6;
    EXPECT_EQ(recordedSettings(encoderSettingsOf(config)), "libopus vbr=on b=144k compression_level=0 ar=48000 ac=2");
    config.Bitrate = 96;
    config.Compression = 10;
    config.SampleRate = 24000;
    config.Channels = 1;
    EXPECT_EQ(recordedSettings(encoderSettingsOf(config)), "libopus vbr=on b=96k compression_level=10 ar=24000 ac=1");
}

TEST(EncoderArguments, PathsThatFfmpegWouldMisreadGetDotSlash)
{
    for (const PathCase& c : pathCases) {
        Arguments expected =
            concat(settings(c.AsInput, "144k", "0", "48000", "2"), {"-vn", "-truncate", "0", "-y", c.AsOutput});
        // Uses default EncoderSettings without a Config, so its own defaults must also give 144k,
        // 0, 48000 and 2.
        EXPECT_EQ(encoderArguments(c.Path, c.Path, EncoderSettings{}), expected) << c.Path;
    }
}

} // namespace
