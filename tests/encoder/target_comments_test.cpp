/*
 * Feeds whole and damaged Ogg streams to writeTargetComments and holds the outcome against
 * checkTarget and checkTargetFile. The suite encodes one Opus and one Vorbis file with ffmpeg and
 * keeps their bytes in memory; each case derives its input from those bytes and writes it to a
 * file of its own in the shared directory. One test compares errors and lengths with a check of an
 * untouched copy, the other checks the rewritten file itself.
 */
#include "encoder/target_comments.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <memory>

#include "encoder/target_check.h"
#include "support/read_only_file.h"
#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace {

class TargetComments : public testing::Test {
protected:
    static inline std::unique_ptr<TempDir> dir;
    static inline std::string opus;
    static inline std::string vorbis;

    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        // Both files are read only after both encodes succeed, so one failure leaves both strings
        // empty and SetUp need look only at opus.
        if (makeWithFfmpeg("sine=duration=3", "-c:a libopus", dir->at("a.opus")) &&
            makeWithFfmpeg("sine=duration=3", "-c:a libvorbis", dir->at("a.ogg"))) {
            opus = readFile(dir->at("a.opus"));
            vorbis = readFile(dir->at("a.ogg"));
        }
    }

    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override { fixtureMade(!opus.empty(), "the Ogg files"); }

    // The rewrite of the file holding bytes, as a conversion makes it.
    static WrittenComments rewritten(const std::string& name, const std::string& bytes)
    {
        // The file must exist before the open below, which does not create it.
        dir->file(name, bytes);
        Temporary temporary{UniqueFd{}, -1, name, dir->at(name),
                            UniqueFd(open(dir->at(name).c_str(), O_RDWR | O_CLOEXEC))};
        // Fresh for each call, so no cover or message carries over from one case to the next.
        std::string leftOut;
        CoverCache covers;
        return writeTargetComments(dir->at("no-cover.wav"), Container::Unknown, temporary, "out/" + name,
                                   SourceRecord{"../a.wav", 1, 2, "s", false}, std::nullopt, covers, leftOut);
    }
};

// Flips the lowest bit of one byte and keeps the length. fromEnd counts from 1, the last byte, up
// to the size; 0 would land past the end.
std::string withByteFlipped(std::string bytes, size_t fromEnd)
{
    bytes[bytes.size() - fromEnd] ^= 1;
    return bytes;
}

// The encoder's output is read once, by the rewrite: what it finds wrong must read as the
// whole-stream check of the untouched file reads, whether the comment header could be
// rewritten or not, and its length must be the check's.
TEST_F(TargetComments, JudgeTheEncodersOutputAsTheWholeStreamCheck)
{
    struct Case {
        const char* Name;
        std::string Bytes;
        const char* Error; // Of the rewrite itself, after "output out/NAME: cannot write its comments: ".
    };
    // Built inside the test because opus and vorbis are filled only when the suite is set up. The
    // 71680 zero bytes exceed the largest possible Ogg page, 65307 bytes.
    const Case cases[] = {
        {"whole.opus", opus, ""},
        {"empty.opus", "", "the stream is empty"},
        {"text.opus", "made by another encoder", "the stream has something else than a page at byte 0"},
        {"zeros.opus", std::string(70 * 1024, '\0'), "the stream has something else than a page at byte 0"},
        {"short.opus", "Ogg", "the stream is cut short inside the page at byte 0"},
        {"cut.opus", opus.substr(0, opus.size() - 10), "the stream is cut short inside the page at byte "},
        {"late-checksum.opus", withByteFlipped(opus, 10), "the stream has a page with a wrong checksum at byte "},
        {"after-end.opus", opus + opus.substr(0, 100), "the stream has data after its end-of-stream page"},
        {"vorbis.ogg", vorbis, "the stream does not begin with an Opus identification header"},
        {"cut-vorbis.ogg", vorbis.substr(0, vorbis.size() - 10),
         "the stream does not begin with an Opus identification header"},
    };
    for (const Case& c : cases) {
        std::string target = "out/" + std::string(c.Name);
        // A separate copy, since the rewrite changes the file it is given. Both sides get the same
        // target name, so their messages can be compared word for word.
        dir->file(std::string("check-") + c.Name, c.Bytes);
        ReadOnlyFile untouched(dir->at(std::string("check-") + c.Name));
        Result<TargetStream> checked = checkTarget(untouched.Fd, target);
        WrittenComments written = rewritten(c.Name, c.Bytes);
        EXPECT_EQ(written.Stream.error() ? written.Stream.error()->Text : "",
                  checked.error() ? checked.error()->Text : "")
            << c.Name;
        if (!checked.error() && !written.Stream.error()) {
            EXPECT_EQ(written.Stream.value().Seconds, checked.value().Seconds) << c.Name;
        }
        std::string prefix = "output " + target + ": cannot write its comments: ";
        std::string error = written.Error ? written.Error->Text : "";
        // Errors ending in "at byte " leave out the offset, which depends on the encoded bytes, so
        // the actual text is cut to the expected length first. With an empty Error up to the whole
        // prefix remains, so an unexpected failure still shows.
        EXPECT_EQ(error.substr(0, std::min(error.size(), prefix.size() + std::strlen(c.Error))),
                  *c.Error == '\0' ? "" : prefix + c.Error)
            << c.Name;
    }
}

// What the rewrite wrote is not read back: it must be whole on its own.
TEST_F(TargetComments, WriteAWholeStream)
{
    WrittenComments written = rewritten("rewritten.opus", opus);
    ASSERT_FALSE(written.Error) << written.Error->Text;
    // Reopened by path, so the verdict rests on what is in the file, not on what the rewrite
    // reported.
    Result<TargetStream> stream = checkTargetFile(dir->at("rewritten.opus"));
    ASSERT_FALSE(stream.error()) << stream.error()->Text;
    EXPECT_EQ(stream.value().Seconds, written.Stream.value().Seconds);
}

} // namespace
