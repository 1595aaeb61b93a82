#include "encoder/target_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace {

struct Original {
    const char* file;
    const char* source; // For ffmpeg's lavfi.
    const char* arguments;
    // Whether a copy cut short must fail: its header still states the whole length (an Ogg
    // stream's is read from its end, an MP4's at the end is cut off), long enough for the part
    // lost to exceed the tolerance.
    bool cutFails;
};

// Of every format, from 8 kHz to 96 kHz, with each encoder's own padding and trimming.
const Original originals[] = {
    {"8k.wav", "sine=duration=3.7:sample_rate=8000", "-c:a pcm_s16le", true},
    {"96k-stereo.wav", "sine=duration=6:sample_rate=96000", "-ac 2 -c:a pcm_s24le", true},
    {"rf64.wav", "sine=duration=6:sample_rate=44100", "-c:a pcm_s16le -rf64 always", true},
    {"short.wav", "sine=duration=0.3:sample_rate=22050", "-c:a pcm_s16le", false},
    {"22k.flac", "sine=duration=6:sample_rate=22050", "-c:a flac", true},
    {"96k.flac", "sine=duration=61:sample_rate=96000", "-c:a flac", true},
    {"vorbis.ogg", "sine=duration=6:sample_rate=44100", "-c:a libvorbis", false},
    {"opus.ogg", "sine=duration=6:sample_rate=48000", "-c:a libopus", false},
    {"flac.ogg", "sine=duration=3.7:sample_rate=32000", "-c:a flac -f ogg", false},
    {"aac.m4a", "sine=duration=6:sample_rate=44100", "-c:a aac", false},
    {"faststart.m4a", "sine=duration=6:sample_rate=44100", "-c:a aac -movflags +faststart", true},
    {"8k-aac.m4a", "sine=duration=61:sample_rate=8000", "-c:a aac -movflags +faststart", true},
    {"alac.m4a", "sine=duration=3.7:sample_rate=96000", "-c:a alac -movflags +faststart", true},
    {"vbr.mp3", "sine=duration=6:sample_rate=44100", "-c:a libmp3lame -q:a 2", true},
    {"cbr.mp3", "sine=duration=6:sample_rate=48000", "-c:a libmp3lame -b:a 128k", true},
    {"8k.mp3", "sine=duration=61:sample_rate=8000", "-c:a libmp3lame -q:a 5", true},
    {"short.mp3", "sine=duration=0.3:sample_rate=44100", "-c:a libmp3lame -q:a 2", false},
    {"wma.wma", "sine=duration=6:sample_rate=44100", "-c:a wmav2 -b:a 128k", true},
};

class LengthCheck : public testing::Test {
protected:
    static inline std::unique_ptr<TempDir> dir;
    static inline bool made = true;

    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        for (const Original& original : originals) {
            made = made && makeWithFfmpeg(original.source, original.arguments, dir->at(original.file));
        }
    }

    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override { fixtureMade(made, "the audio files"); }

    // The length check of input converted as kalvon converts it; "encoder failed" when it did not
    // exit 0.
    static std::string checked(const std::string& input)
    {
        std::string target = dir->at("target.opus");
        if (!runRealEncoder(input, target, Config{}, dir->at("log"))) {
            return "encoder failed";
        }
        Result<TargetStream> stream = checkTargetFile(target);
        std::optional<HeaderLength> length = fileHeaderLength(input, input.substr(input.rfind('.')));
        if (stream.error() || !stream.value().Seconds || !length) {
            return "no lengths";
        }
        MaybeError error = checkLength(*stream.value().Seconds, *length, "T", "IN");
        return error ? error->text : "";
    }
};

TEST_F(LengthCheck, PassesEveryWholeConversion)
{
    for (const Original& original : originals) {
        EXPECT_EQ(checked(dir->at(original.file)), "") << original.file;
    }
}

// A cut WAV's header claims more data than the file holds: taken at its word, the target is
// short.
TEST_F(LengthCheck, FailsCopiesCutShort)
{
    for (const Original& original : originals) {
        if (!original.cutFails) {
            continue;
        }
        std::string whole = readFile(dir->at(original.file));
        for (size_t percent : {50, 10}) {
            std::string name = "cut-" + std::to_string(percent) + "-" + original.file;
            dir->file(name, whole.substr(0, whole.size() * percent / 100));
            std::string result = checked(dir->at(name));
            // Too little left to decode fails the encoder itself: not converted either.
            EXPECT_TRUE(result.rfind("output T is ", 0) == 0 || result == "encoder failed") << name << ": " << result;
        }
    }
}

// A FLAC whose encoder did not know the total states no length: nothing to compare.
TEST_F(LengthCheck, ComparesNoFlacThatStatesNoTotal)
{
    std::string flac = readFile(dir->at("22k.flac"));
    size_t total = flac.find("fLaC") + 8 + 13; // STREAMINFO's low 36 bits, from its fourteenth byte.
    flac[total] = static_cast<char>(flac[total] & 0xf0);
    flac.replace(total + 1, 4, 4, '\0');
    dir->file("no-total.flac", flac.substr(0, flac.size() / 2));
    EXPECT_FALSE(fileHeaderLength(dir->at("no-total.flac"), ".flac").has_value());
    EXPECT_EQ(checked(dir->at("no-total.flac")), "no lengths");
}

TEST(CheckLength, AllowsHalfASecondOrOnePercentAndComparesOnlyExactLengths)
{
    struct Case {
        double target;
        HeaderLength input;
        std::string error;
    };
    const Case cases[] = {
        {0.84, {90, true}, "output a.opus is 0.84 s long, but a.flac says 90.00 s"},
        {0.84, {90, false}, ""},
        {89.15, {90, true}, ""},
        {89.05, {90, true}, "output a.opus is 89.05 s long, but a.flac says 90.00 s"},
        {90.85, {90, true}, ""},
        {91, {90, true}, "output a.opus is 91.00 s long, but a.flac says 90.00 s"},
        {9.5, {10, true}, ""},
        {10.5, {10, true}, ""},
        {10.51, {10, true}, "output a.opus is 10.51 s long, but a.flac says 10.00 s"},
        {0, {0.4, true}, ""},
        {0.125, {3.3349, true}, "output a.opus is 0.12 s long, but a.flac says 3.33 s"},
    };
    for (const Case& c : cases) {
        MaybeError error = checkLength(c.target, c.input, "a.opus", "a.flac");
        EXPECT_EQ(error ? error->text : "", c.error) << c.target << " for " << c.input.Seconds;
    }
}

} // namespace
