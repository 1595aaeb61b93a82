/*
 * Checks that the length of an audio file can be told from its header, using files that ffmpeg
 * encodes once for the suite from sine tones of known length. One table drives both the encoding
 * and the main reading test; the other tests of the suite mostly cut or patch copies of those
 * files in memory and read them back through over(). Patches are placed by a marker plus a fixed
 * distance, so they depend on how the encoder lays out its headers. The last test builds a small
 * WAV by hand and needs no encoder.
 */
#include "media/audio_duration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace {

// A reader over bytes in memory that adds up what it was asked for.
ReadAt over(const std::string& bytes, size_t* asked = nullptr)
{
    // The reader holds the string by reference, so the string must outlive it.
    return [&bytes, asked](uint64_t offset, uint8_t* into, size_t length) -> Result<size_t> {
        // Counts the length requested even past the end, so asking for far too much shows although
        // little comes back.
        if (asked != nullptr) {
            *asked += length;
        }
        // The end gives a short or zero count, not an error: with 10 bytes, 4 asked at offset 8
        // give 2, and at offset 10 give 0.
        if (offset >= bytes.size()) {
            return size_t{0};
        }
        size_t count = std::min<size_t>(length, bytes.size() - offset);
        std::memcpy(into, bytes.data() + offset, count);
        return count;
    };
}

std::optional<double> secondsOf(const std::string& bytes, std::string_view format)
{
    std::optional<HeaderLength> length = headerLength(over(bytes), bytes.size(), format);
    return length ? std::optional<double>(length->Seconds) : std::nullopt;
}

// Overwrites in place, lowest byte first: 44100 is 0xAC44, so four bytes become 44 AC 00 00. The
// string is not grown, so at + count must lie within it, and count may be at most 8.
void putLittleEndian(std::string& bytes, size_t at, uint64_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

void putBigEndian(std::string& bytes, size_t at, uint64_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * (count - 1 - i)));
    }
}

struct Fixture {
    const char* File;
    const char* Format; // As the caller would pass it, from the name.
    double Seconds;     // Of the tone encoded.
    // Goes between the tone input and the output path on a shell command line. One ending in "cat
    // >" sends the output through a pipe, where ffmpeg cannot seek back to fill in sizes. A
    // leading COVER stands for the picture's options.
    const char* Arguments;
    bool Exact = true; // Whether the header states the length outright.
};

// Files made by the real encoder from a tone of known length, some with cover art, some misnamed.
const Fixture fixtures[] = {
    {"cbr.mp3", ".mp3", 3.5, "-c:a libmp3lame -b:a 128k"},
    {"cbr-without-info.mp3", ".mp3", 3.5, "-c:a libmp3lame -b:a 192k -write_xing 0", false},
    {"vbr.mp3", ".mp3", 3.5, "-c:a libmp3lame -q:a 2"},
    {"cover.mp3", ".mp3", 3.5, "COVER -c:a libmp3lame -b:a 128k"},
    {"layer2.mp3", ".mp3", 3.5, "-c:a mp2 -b:a 192k -f mp2", false},
    {"mono-22k.mp3", ".mp3", 3.5, "-ac 1 -ar 22050 -c:a libmp3lame -b:a 32k -write_xing 0", false},
    {"tone.flac", ".flac", 3.5, "-c:a flac"},
    {"cover.flac", ".flac", 3.5, "COVER -c:a flac"},
    {"tone.wav", ".wav", 3.5, "-c:a pcm_s16le"},
    {"streamed.wav", ".wav", 3.5, "-c:a pcm_s16le -f wav - | cat >", false},
    {"rf64.wav", ".wav", 3.5, "-c:a pcm_s24le -rf64 always"},
    {"float-extensible.wav", ".wav", 3.5, "-c:a pcm_f32le -rf64 auto"},
    {"adpcm.wav", ".wav", 3.5, "-c:a adpcm_ms"},
    {"rf64-adpcm.wav", ".wav", 3.5, "-c:a adpcm_ms -rf64 always"},
    {"streamed-adpcm.wav", ".wav", 3.5, "-c:a adpcm_ima_wav -f wav - | cat >", false},
    {"mp3-in.wav", ".wav", 3.5, "-c:a libmp3lame"},
    {"vorbis.ogg", ".ogg", 3.5, "-c:a libvorbis"},
    {"opus.ogg", ".ogg", 3.5, "-c:a libopus"},
    {"flac.ogg", ".ogg", 3.5, "-c:a flac -f ogg"},
    {"one-long-page.ogg", ".ogg", 3.5, "-c:a libopus -page_duration 10000000"},
    {"offset-vorbis.ogg", ".ogg", 3.5, "-c:a libvorbis -output_ts_offset 100"},
    {"offset-opus.ogg", ".ogg", 3.5, "-c:a libopus -output_ts_offset 100"},
    {"offset-flac.ogg", ".ogg", 3.5, "-c:a flac -f ogg -output_ts_offset 100"},
    {"two-streams.ogg", ".ogg", 3.5, "-map 0:a -map 0:a -c:a libvorbis", false},
    {"tone.m4a", ".m4a", 3.5, "-c:a aac"},
    {"faststart.m4a", ".m4a", 3.5, "-c:a aac -movflags +faststart"},
    {"offset.m4a", ".m4a", 3.5, "-c:a aac -output_ts_offset 100"},
    {"tone.aac", ".aac", 3.5, "-c:a aac -f adts", false},
    {"long.aac", ".aac", 30, "-c:a aac -b:a 128k -f adts", false},
    {"tone.wma", ".wma", 3.5, "-c:a wmav2 -b:a 128k"},
    {"mp3-named.wav", ".wav", 3.5, "-c:a libmp3lame -b:a 128k -f mp3"},
    {"ogg-named.m4a", ".m4a", 3.5, "-c:a libvorbis -f ogg"},
    {"mp4-named.aac", ".aac", 3.5, "-c:a aac -f mp4"},
};

class AudioDuration : public testing::Test {
protected:
    static inline std::unique_ptr<TempDir> dir;
    static inline bool made = false;

    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        std::string quiet = "ffmpeg -nostdin -v error -y ";
        made =
            std::system((quiet + "-f lavfi -i testsrc=s=64x64:d=1 -frames:v 1 " + dir->at("cover.jpg")).c_str()) == 0;
        std::string cover = "-i " + dir->at("cover.jpg") + " -map 0:a -map 1:v -c:v copy -disposition:v attached_pic";
        for (const Fixture& fixture : fixtures) {
            std::string arguments = fixture.Arguments;
            // The tone is input 0 and the picture input 1, as the maps in the replacement expect.
            // Only the five letters go; the codec options after them stay.
            if (arguments.rfind("COVER", 0) == 0) {
                arguments.replace(0, 5, cover);
            }
            std::string tone = "-f lavfi -i sine=frequency=440:duration=" + std::to_string(fixture.Seconds) + " ";
            // Once a command fails, the && skips the remaining ones and made stays false.
            made = made && std::system((quiet + tone + arguments + " " + dir->at(fixture.File)).c_str()) == 0;
        }
    }

    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override { fixtureMade(made, "the audio files"); }
};

TEST_F(AudioDuration, ReadsEachFormatsHeaderWithinTheReadBudget)
{
    for (const Fixture& fixture : fixtures) {
        std::string bytes = readFile(dir->at(fixture.File));
        size_t asked = 0;
        std::optional<HeaderLength> length = headerLength(over(bytes, &asked), bytes.size(), fixture.Format);
        ASSERT_TRUE(length.has_value()) << fixture.File;
        // The tolerance is 2 percent but at least 0.1 s: the 3.5 s tones get 0.1 instead of 0.07,
        // the 30 s one gets 0.6.
        EXPECT_NEAR(length->Seconds, fixture.Seconds, std::max(0.1, fixture.Seconds * 0.02)) << fixture.File;
        EXPECT_EQ(length->Exact, fixture.Exact) << fixture.File;
        // At a nominal 128 kbit/s, long.aac holds about 480,000 bytes, so a reader within 65,536
        // has to estimate its length from a part.
        EXPECT_LE(asked, 64u * 1024) << fixture.File;
        std::optional<HeaderLength> fromFile = fileHeaderLength(dir->at(fixture.File), fixture.Format);
        ASSERT_TRUE(fromFile.has_value()) << fixture.File;
        EXPECT_EQ(fromFile->Seconds, length->Seconds) << fixture.File;
    }
}

// Copies of a real file with one thing wrong.
TEST_F(AudioDuration, GivesNothingForBrokenOrLyingHeaders)
{
    auto file = [](const char* name) { return readFile(dir->at(name)); };
    auto cut = [&](const char* name, size_t length) { return file(name).substr(0, length); };
    // The marker must occur in the file, as offset counts from its first byte. An offset of -4
    // wraps around as size_t and lands four bytes before the marker, which is how the moov case
    // reaches the size ahead of the name.
    auto patched = [&](const char* name, std::string_view near, size_t offset, uint64_t value, size_t count,
                       bool little) {
        std::string bytes = file(name);
        size_t at = bytes.find(near) + offset;
        (little ? putLittleEndian : putBigEndian)(bytes, at, value, count);
        return bytes;
    };
    // The standard fixes this generator's output, so a fixed seed gives the same junk on every run
    // and a chance match cannot come and go.
    std::mt19937 random(7);
    std::string junk(64 * 1024, '\0');
    std::generate(junk.begin(), junk.end(), [&] { return static_cast<char>(random()); });

    struct Case {
        const char* Name;
        std::string Bytes;
        const char* Format;
    };
    // Offsets follow each format's layout. In FLAC the sample rate starts at byte 18; the 36-bit
    // sample count begins in the low half of byte 21 and ends with byte 25, so five zeros clear it
    // and a cut at 24 falls inside it. In WAV, 16 past "fmt " lie the byte rate, the block size
    // and the bits per sample, all wiped by eight zeros. The ID3 size uses seven bits of each
    // byte, so 7f7f7f7f claims 268,435,455 bytes.
    const Case cases[] = {
        {"empty", "", ".mp3"},
        {"text named .mp3", "just some words, no audio at all\n", ".mp3"},
        {"junk as mp3", junk, ".mp3"},
        {"junk as aac", junk, ".aac"},
        {"junk as wav", junk, ".wav"},
        {"wav cut inside the fmt chunk", cut("tone.wav", 30), ".wav"},
        {"wav cut before the data chunk", cut("tone.wav", 40), ".wav"},
        {"flac cut inside its sample count", cut("tone.flac", 24), ".flac"},
        {"ogg cut inside the first page", cut("opus.ogg", 40), ".ogg"},
        {"ogg without its last pages", cut("vorbis.ogg", 200), ".ogg"},
        {"m4a cut inside moov", cut("faststart.m4a", 300), ".m4a"},
        {"m4a without its moov at the end", cut("tone.m4a", 2000), ".m4a"},
        {"wma cut inside the header", cut("tone.wma", 120), ".wma"},
        {"mp3 cut inside the cover", cut("cover.mp3", 2000), ".mp3"},
        {"mp3 of one header", cut("cbr-without-info.mp3", 4), ".mp3"},
        {"wav with no block size", patched("tone.wav", "fmt ", 16, 0, 8, true), ".wav"},
        {"flac with no sample rate", patched("tone.flac", "fLaC", 18, 0, 3, false), ".flac"},
        {"flac with no sample count", patched("tone.flac", "fLaC", 21, 0, 5, false), ".flac"},
        {"m4a with no timescale", patched("tone.m4a", "mvhd", 16, 0, 4, false), ".m4a"},
        {"m4a with an unknown duration", patched("tone.m4a", "mvhd", 20, 0xffffffff, 4, false), ".m4a"},
        {"m4a whose moov claims more than the file", patched("tone.m4a", "moov", -4, 0xfffffff0, 4, false), ".m4a"},
        {"mp3 whose tag claims more than the file", patched("cover.mp3", "ID3", 6, 0x7f7f7f7f, 4, false), ".mp3"},
        {"wma of a broadcast", patched("tone.wma", "\xa1\xdc\xab\x8c", 88, 1, 1, true), ".wma"},
        {"wma whose header is smaller than its own fields", patched("tone.wma", "\x30\x26\xb2\x75", 16, 10, 8, true),
         ".wma"},
        {"ogg whose first page fails its checksum", patched("opus.ogg", "OpusHead", 10, 0xffff, 2, true), ".ogg"},
    };
    for (const Case& fault : cases) {
        EXPECT_EQ(secondsOf(fault.Bytes, fault.Format), std::nullopt) << fault.Name;
    }
}

// Sizes that writers leave unknown or wrong, and tags they append, where the file itself still tells.
TEST_F(AudioDuration, ReadsPastWhatWritersLeaveWrong)
{
    auto lengthOf = [](const std::string& bytes, const char* format) {
        return headerLength(over(bytes), bytes.size(), format);
    };
    auto expectLength = [](std::optional<HeaderLength> length, double seconds, bool exact, const std::string& name) {
        ASSERT_TRUE(length.has_value()) << name;
        EXPECT_NEAR(length->Seconds, seconds, 0.1) << name;
        EXPECT_EQ(length->Exact, exact) << name;
    };
    std::string wav = readFile(dir->at("tone.wav"));
    size_t data = wav.find("data") + 4;
    // Zero and these near-maximum sizes must count as unknown, so the length has to be worked out
    // from the file and is not exact.
    for (uint64_t claim : {uint64_t{0}, uint64_t{0xffffffff}, uint64_t{0x7fffffff}, uint64_t{0x7ffff000}}) {
        std::string bytes = wav;
        putLittleEndian(bytes, data, claim, 4);
        expectLength(lengthOf(bytes, ".wav"), 3.5, false, "data size " + std::to_string(claim));
    }
    // PCM's length is its blocks, whatever the byte rate field says.
    std::string halfRate = wav;
    // Dividing the data by this rate would give 7 s instead of 3.5.
    putLittleEndian(halfRate, wav.find("fmt ") + 16, 44100, 4);
    expectLength(lengthOf(halfRate, ".wav"), 3.5, true, "half the byte rate");
    // The header still claims 308,700 bytes, 3.5 s at 88,200 a second, about twice what is left.
    // Unlike the sizes above, this claim is expected to stand as exact.
    std::string cutWav = wav.substr(0, wav.size() / 2);
    expectLength(lengthOf(cutWav, ".wav"), 3.5, true, "a wav cut short");

    std::string mp3 = readFile(dir->at("vbr.mp3"));
    // The first file's header speaks for 3.5 s only, so 7 has to come from the whole size. The cut
    // file below still has its header's 3.5.
    expectLength(lengthOf(mp3 + mp3, ".mp3"), 7, false, "two mp3s end to end");
    expectLength(lengthOf(mp3.substr(0, mp3.size() / 2), ".mp3"), 3.5, true, "an mp3 cut short");

    std::string wma = readFile(dir->at("tone.wma"));
    putLittleEndian(wma, 16, 0xffffffffffff, 8); // The header object's size.
    EXPECT_NE(secondsOf(wma, ".wma"), std::nullopt);

    // The tag puts 128 bytes that are not audio behind the last frame.
    std::string tagged = readFile(dir->at("tone.aac")) + "TAG" + std::string(125, ' '); // ID3v1.
    std::optional<double> seconds = secondsOf(tagged, ".aac");
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 3.5, 0.1);
}

TEST(AudioDurationOfFile, OpensOnlyRegularFilesFollowingLinks)
{
    // One second of 8-bit mono at 8 kHz.
    std::string wav = std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0", 24) + std::string(4, '\0') +
                      std::string(4, '\0') + std::string("\x01\0\x08\0data", 8) + std::string(4, '\0');
    // The explicit lengths above keep the zero bytes that would otherwise end the literals. In
    // this 44-byte header the sample rate is at 24, the byte rate at 28 and the data size at 40;
    // 8000 one-byte samples at 8000 a second give exactly 1.0.
    putLittleEndian(wav, 24, 8000, 4);
    putLittleEndian(wav, 28, 8000, 4);
    putLittleEndian(wav, 40, 8000, 4);
    wav += std::string(8000, '\x80');
    TempDir dir;
    dir.file("tone.wav", wav);
    dir.link("link.wav", dir.at("tone.wav"));
    std::optional<HeaderLength> length = fileHeaderLength(dir.at("link.wav"), ".wav");
    ASSERT_TRUE(length.has_value());
    EXPECT_EQ(length->Seconds, 1.0);

    dir.dir("folder.mp3");
    dir.fifo("pipe.wav"); // Opening it would block until a writer came.
    dir.link("to-pipe.wav", dir.at("pipe.wav"));
    dir.file("empty.flac");
    // All are asked for as .wav, and to-pipe.wav shows that what a link leads to decides, not the
    // link itself.
    for (const char* name : {"folder.mp3", "pipe.wav", "to-pipe.wav", "empty.flac", "missing.ogg"}) {
        EXPECT_FALSE(fileHeaderLength(dir.at(name), ".wav").has_value()) << name;
    }
}

} // namespace
