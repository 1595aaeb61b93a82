#include "encoder/target_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "support/format.h"
#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace {

void putLittleEndian(std::string& bytes, size_t at, uint64_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

uint64_t littleEndianAt(const std::string& bytes, size_t at)
{
    uint64_t value = 0;
    for (size_t i = 4; i > 0; --i) {
        value = value << 8 | static_cast<uint8_t>(bytes[at + i - 1]);
    }
    return value;
}

// What writers and users do to files after the encoder made them.
std::string halfTheByteRate(std::string wav)
{
    size_t byteRate = wav.find("fmt ") + 16;
    putLittleEndian(wav, byteRate, littleEndianAt(wav, byteRate) / 2);
    return wav;
}

std::string placeholderDataSize(std::string wav)
{
    putLittleEndian(wav, wav.find("data") + 4, 0x7fffffff);
    return wav;
}

std::string twice(std::string bytes)
{
    return bytes + bytes; // `cat x x >y`: a chain of two Ogg streams of one serial, or two MP3s end to end.
}

struct Original {
    const char* File;
    const char* Source; // For ffmpeg's lavfi.
    const char* Arguments;
    // Whether a copy cut short must fail: its header still states the whole length exactly (an
    // Ogg stream's is read from its end, an MP4's at the end is cut off, an estimate follows
    // the bytes), long enough for the part lost to exceed the tolerance.
    bool CutFails;
    std::string (*Changed)(std::string) = nullptr; // After the encoder made it.
};

// Of every format, from 8 kHz to 96 kHz, with each encoder's own padding and trimming; and the
// files whose headers say more than their length, or say it where it is not.
const Original originals[] = {
    {"8k.wav", "sine=duration=3.7:sample_rate=8000", "-c:a pcm_s16le", true},
    {"96k-stereo.wav", "sine=duration=6:sample_rate=96000", "-ac 2 -c:a pcm_s24le", true},
    {"float.wav", "sine=duration=6:sample_rate=44100", "-c:a pcm_f32le", true},
    {"6-channel.wav", "sine=duration=6:sample_rate=48000", "-ac 6 -c:a pcm_s16le", true},
    {"rf64.wav", "sine=duration=6:sample_rate=44100", "-c:a pcm_s16le -rf64 always", true},
    {"junk-list-fact.wav", "sine=duration=6:sample_rate=44100", "-c:a pcm_f32le -rf64 auto -metadata title=t", true},
    {"short.wav", "sine=duration=0.3:sample_rate=22050", "-c:a pcm_s16le", false},
    {"adpcm-ms.wav", "sine=duration=8", "-c:a adpcm_ms", true},
    {"adpcm-ima.wav", "sine=duration=8", "-c:a adpcm_ima_wav", true},
    {"mp3-in.wav", "sine=duration=8", "-c:a libmp3lame", true},
    {"half-byte-rate.wav", "sine=duration=8", "-c:a pcm_s16le", true, halfTheByteRate},
    {"placeholder-size.wav", "sine=duration=8", "-c:a pcm_s16le", false, placeholderDataSize},
    {"22k.flac", "sine=duration=6:sample_rate=22050", "-c:a flac", true},
    {"24-bit.flac", "sine=duration=6:sample_rate=48000", "-c:a flac -sample_fmt s32", true},
    {"96k.flac", "sine=duration=61:sample_rate=96000", "-c:a flac", true},
    {"vorbis.ogg", "sine=duration=6:sample_rate=44100", "-c:a libvorbis", false},
    {"opus.ogg", "sine=duration=6:sample_rate=48000", "-c:a libopus", false},
    {"flac.ogg", "sine=duration=3.7:sample_rate=32000", "-c:a flac -f ogg", false},
    {"vorbis-offset.ogg", "sine=duration=8", "-c:a libvorbis -output_ts_offset 100", false},
    {"opus-offset.ogg", "sine=duration=8", "-c:a libopus -output_ts_offset 100", false},
    {"chain.ogg", "sine=duration=6", "-c:a libvorbis", false, twice},
    {"aac.m4a", "sine=duration=6:sample_rate=44100", "-c:a aac", false},
    {"faststart.m4a", "sine=duration=6:sample_rate=44100", "-c:a aac -movflags +faststart", true},
    {"8k-aac.m4a", "sine=duration=61:sample_rate=8000", "-c:a aac -movflags +faststart", true},
    {"alac.m4a", "sine=duration=3.7:sample_rate=96000", "-c:a alac -movflags +faststart", true},
    {"offset.m4a", "sine=duration=8", "-c:a aac -output_ts_offset 100 -movflags +faststart", true},
    {"adts.aac", "sine=duration=6:sample_rate=44100", "-c:a aac -f adts", false},
    {"vbr.mp3", "sine=duration=6:sample_rate=44100", "-c:a libmp3lame -q:a 2", true},
    {"cbr.mp3", "sine=duration=6:sample_rate=48000", "-c:a libmp3lame -b:a 128k", true},
    {"cbr-320.mp3", "sine=duration=6:sample_rate=44100", "-c:a libmp3lame -b:a 320k", true},
    {"8k.mp3", "sine=duration=61:sample_rate=8000", "-c:a libmp3lame -q:a 5", true}, // MPEG-2.5.
    {"without-xing.mp3", "sine=duration=6:sample_rate=44100", "-c:a libmp3lame -b:a 128k -write_xing 0", false},
    {"short.mp3", "sine=duration=0.3:sample_rate=44100", "-c:a libmp3lame -q:a 2", false},
    {"joined.mp3", "sine=duration=8", "-c:a libmp3lame", false, twice},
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
            made = made && makeWithFfmpeg(original.Source, original.Arguments, dir->at(original.File));
            if (made && original.Changed != nullptr) {
                dir->file(original.File, original.Changed(readFile(dir->at(original.File))));
            }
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
        MaybeError error = checkInputLength(*stream.value().Seconds, *length, "T", input);
        return error ? error->Text : "";
    }
};

// Each is whole, and its target plays as long as the input does when decoded.
TEST_F(LengthCheck, PassesEveryWholeConversion)
{
    for (const Original& original : originals) {
        std::string input = dir->at(original.File);
        EXPECT_EQ(checked(input), "") << original.File;
        std::optional<double> decoded = decodedSeconds(input, dir->at("decoded.wav"));
        std::optional<double> target = probedSeconds(dir->at("target.opus"));
        ASSERT_TRUE(decoded && target) << original.File;
        EXPECT_NEAR(*target, *decoded, 0.1) << original.File;
    }
}

// A cut WAV's header claims more data than the file holds: taken at its word, the target is
// short.
TEST_F(LengthCheck, FailsCopiesCutShort)
{
    for (const Original& original : originals) {
        if (!original.CutFails) {
            continue;
        }
        std::string whole = readFile(dir->at(original.File));
        for (size_t percent : {50, 10}) {
            std::string name = "cut-" + std::to_string(percent) + "-" + original.File;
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

// The ends of a chain tell its last stream only; read through, the chain is as long as its
// streams together, an estimate.
TEST_F(LengthCheck, ReadsAChainOfOggStreamsThrough)
{
    std::optional<HeaderLength> ends = fileHeaderLength(dir->at("chain.ogg"), ".ogg");
    std::optional<HeaderLength> walked = fileWalkedOggLength(dir->at("chain.ogg"));
    ASSERT_TRUE(ends && walked);
    EXPECT_NEAR(ends->Seconds, 6, 0.05);
    EXPECT_NEAR(walked->Seconds, 12, 0.1);
    EXPECT_FALSE(walked->Exact);
    std::optional<HeaderLength> one = fileWalkedOggLength(dir->at("vorbis-offset.ogg"));
    ASSERT_TRUE(one.has_value());
    EXPECT_NEAR(one->Seconds, 8, 0.05);
    EXPECT_TRUE(one->Exact);
    EXPECT_FALSE(fileWalkedOggLength(dir->at("vbr.mp3")).has_value());
    // A chain's target compared with the ends alone would fail; a wrong one still fails.
    EXPECT_EQ(checkInputLength(12, *ends, "T", dir->at("chain.ogg")), std::nullopt);
    MaybeError error = checkInputLength(3, *ends, "T", "IN");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Text, "output T is 3.00 s long, but IN says " + formatFixed(ends->Seconds, 2) + " s");

    // Only a walk to the very end counts: what lies beyond a break could be anything.
    std::string chain = readFile(dir->at("chain.ogg"));
    dir->file("cut-chain.ogg", chain.substr(0, chain.size() - 100));
    std::string broken = chain;
    broken.replace(broken.find("OggS", chain.size() / 4), 4, "XXXX");
    dir->file("broken-chain.ogg", broken);
    for (const char* name : {"cut-chain.ogg", "broken-chain.ogg"}) {
        EXPECT_FALSE(fileWalkedOggLength(dir->at(name)).has_value()) << name;
    }
    EXPECT_TRUE(checkInputLength(12, *ends, "T", dir->at("broken-chain.ogg")).has_value());
}

TEST(CheckLength, AllowsHalfASecondOrOnePercentOfAnExactLengthAndTenPercentOrTwoSecondsOfAnEstimate)
{
    struct Case {
        double Target;
        HeaderLength Input;
        std::string Error;
    };
    const Case cases[] = {
        {0.84, {90, true}, "output a.opus is 0.84 s long, but a.flac says 90.00 s"},
        {89.15, {90, true}, ""},
        {89.05, {90, true}, "output a.opus is 89.05 s long, but a.flac says 90.00 s"},
        {90.85, {90, true}, ""},
        {91, {90, true}, "output a.opus is 91.00 s long, but a.flac says 90.00 s"},
        {9.5, {10, true}, ""},
        {10.5, {10, true}, ""},
        {10.51, {10, true}, "output a.opus is 10.51 s long, but a.flac says 10.00 s"},
        {0, {0.4, true}, ""},
        {0.125, {3.3349, true}, "output a.opus is 0.12 s long, but a.flac says 3.33 s"},
        {0.84, {90, false}, "output a.opus is 0.84 s long, but a.flac suggests about 90.00 s"},
        {81, {90, false}, ""},
        {80.9, {90, false}, "output a.opus is 80.90 s long, but a.flac suggests about 90.00 s"},
        {99, {90, false}, ""},
        {99.1, {90, false}, "output a.opus is 99.10 s long, but a.flac suggests about 90.00 s"},
        {30, {240, false}, "output a.opus is 30.00 s long, but a.flac suggests about 240.00 s"},
        {8, {10, false}, ""}, // 80%, but only 2 s off.
        {7.9, {10, false}, "output a.opus is 7.90 s long, but a.flac suggests about 10.00 s"},
        {12, {10, false}, ""},
        {12.1, {10, false}, "output a.opus is 12.10 s long, but a.flac suggests about 10.00 s"},
    };
    for (const Case& c : cases) {
        MaybeError error = checkLength(c.Target, c.Input, "a.opus", "a.flac");
        EXPECT_EQ(error ? error->Text : "", c.Error) << c.Target << " for " << c.Input.Seconds;
    }
}

} // namespace
