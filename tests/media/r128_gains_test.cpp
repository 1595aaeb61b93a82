/*
 * Pins down how loudness figures become R128 gains, which count in steps of 1/256 dB and have to
 * fit a signed 16-bit number. Two tests check the conversions on their own, one from ReplayGain
 * text and one from a measured loudness. The last gives convertGains whole comment lists, where
 * both kinds of input meet.
 */
#include "media/r128_gains.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(R128FromReplayGain, ReadsTheGainAsTaggersWriteIt)
{
    struct Case {
        const char* Text;
        std::optional<int> R128;
    };
    // The result is (gain - 5) x 256, rounded: -7.5 gives -12.5 x 256 = -3200. A half goes away
    // from zero, as -3200.5 becomes -3201. At 133 dB the result would be 32768, one above the
    // 16-bit range, while -123 dB lands on -32768 and is still taken.
    const Case cases[] = {
        {"-7.50 dB", -3200},
        {"-7.5", -3200},
        {"+2.10 dB", -742},
        {"2.1", -742},
        {" -7.50 DB ", -3200},
        {"-7.50dB", -3200},
        {"5", 0},
        {"0.00 dB", -1280},
        {"-0.001", -1280},
        {"-7.501953125", -3201},
        {"132.99 dB", 32765},
        {"133 dB", std::nullopt},
        {"-123 dB", -32768},
        {"-123.1 dB", std::nullopt},
        {"", std::nullopt},
        {"dB", std::nullopt},
        {"loud", std::nullopt},
        {"-7.5 LU", std::nullopt},
        {"+-7.5", std::nullopt},
        {"--7.5", std::nullopt},
        {"-7.5 dB dB", std::nullopt},
        {"inf", std::nullopt},
        {"nan dB", std::nullopt},
        {"1e2", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r128FromReplayGain(c.Text), c.R128) << "[" << c.Text << "]";
    }
}

TEST(R128FromLoudness, BringsTheLoudnessToMinus23Lufs)
{
    EXPECT_EQ(r128FromLoudness(-23.0), 0);
    EXPECT_EQ(r128FromLoudness(-21.1), -486); // -486.4
    EXPECT_EQ(r128FromLoudness(-30.0), 1792);
    EXPECT_EQ(r128FromLoudness(-69.9), 12006); // 12006.4
    EXPECT_EQ(r128FromLoudness(-23.5), 128);
    // (-23 - 200) x 256 = -57088 lies outside the 16-bit range.
    EXPECT_EQ(r128FromLoudness(200), std::nullopt);
}

TEST(ConvertGains, LeavesR128AndNoReplayGain)
{
    using Comments = std::vector<std::string>;
    struct Case {
        const char* Name;
        Comments Given;
        std::optional<double> Measured;
        Comments Expected;
    };
    // Kept comments stay in order, with the track gain and then the album gain put at the end. An
    // old R128 gain goes only when a new one of its name is written. Keys that start with
    // REPLAYGAIN_ go, REPLAYGAIN_TRACK_GAINX and a bare REPLAYGAIN_ among them, while REPLAYGAIN
    // without the underscore stays.
    const Case cases[] = {
        {"nothing to do", {"title=T", "R128_TRACK_GAIN=12"}, std::nullopt, {"title=T", "R128_TRACK_GAIN=12"}},
        {"track and album, peaks gone",
         {"title=T", "REPLAYGAIN_TRACK_GAIN=-7.50 dB", "REPLAYGAIN_TRACK_PEAK=0.98", "replaygain_album_gain=-6.3 dB",
          "ReplayGain_Album_Peak=1.0", "REPLAYGAIN_REFERENCE_LOUDNESS=89.0 dB", "artist=A"},
         std::nullopt,
         {"title=T", "artist=A", "R128_TRACK_GAIN=-3200", "R128_ALBUM_GAIN=-2893"}},
        {"the measured loudness wins over the converted track gain",
         {"REPLAYGAIN_TRACK_GAIN=-7.50 dB", "REPLAYGAIN_ALBUM_GAIN=-6.3 dB"},
         -21.1,
         {"R128_TRACK_GAIN=-486", "R128_ALBUM_GAIN=-2893"}},
        {"a measured loudness alone", {"title=T"}, -30.0, {"title=T", "R128_TRACK_GAIN=1792"}},
        {"a gain written replaces one of its name",
         {"R128_TRACK_GAIN=5", "r128_album_gain=7", "REPLAYGAIN_TRACK_GAIN=-7.5"},
         std::nullopt,
         {"r128_album_gain=7", "R128_TRACK_GAIN=-3200"}},
        {"an unreadable gain goes and writes nothing",
         {"REPLAYGAIN_TRACK_GAIN=loud", "R128_TRACK_GAIN=5"},
         std::nullopt,
         {"R128_TRACK_GAIN=5"}},
        {"the first readable of two",
         {"REPLAYGAIN_TRACK_GAIN=x", "REPLAYGAIN_TRACK_GAIN=+1 dB"},
         std::nullopt,
         {"R128_TRACK_GAIN=-1024"}},
        {"a key that only begins alike stays",
         {"REPLAYGAIN_TRACK_GAINX=1", "REPLAYGAIN=1", "XREPLAYGAIN_TRACK_GAIN=1", "REPLAYGAIN_"},
         std::nullopt,
         {"REPLAYGAIN=1", "XREPLAYGAIN_TRACK_GAIN=1"}},
    };
    for (const Case& c : cases) {
        Comments comments = c.Given;
        convertGains(comments, c.Measured);
        EXPECT_EQ(comments, c.Expected) << c.Name;
    }
}

} // namespace
