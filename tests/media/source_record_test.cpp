/*
 * Checks how a source record gets into the comments of an Opus stream, how it is found again, and
 * how its last entry goes from kept to gone in place. The first two tests work on plain lists of
 * comments. The others share one stream that ffmpeg encodes once for the suite, held as bytes
 * without the record and with it, and write their own copy to a temporary directory. Reading and
 * flipping then go through a descriptor of that copy, and a whole-stream check tells whether the
 * pages still hold together.
 */
#include "media/source_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "media/ogg_stream.h"
#include "media/opus_comments.h"
#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace {

// The values are awkward on purpose: the path holds a byte that is not valid UTF-8, and the time
// is one and a half seconds before 1970, so the minus sign must come through as well. The false at
// the end is what gives KALVON_ORIGINAL=kept.
const SourceRecord record{"../../lib/A/01 \xff.flac", 1234, -1500000000, "libopus vbr=on b=144k", false};

std::vector<std::string> withRecord(std::vector<std::string> comments)
{
    placeSourceRecord(comments, record);
    return comments;
}

TEST(SourceRecord, GoesFirstInPlaceOfTheInputsOwn)
{
    // The input's own kalvon_source goes although its case differs, and so does its
    // KALVON_ORIGINAL. KALVON_SOURCEX merely starts like a record name and must stay, in its old
    // order among the rest.
    std::vector<std::string> comments =
        withRecord({"title=T", "kalvon_source=elsewhere.flac", "KALVON_ORIGINAL=gone", "KALVON_SOURCEX=kept", "a=b"});
    EXPECT_EQ(comments,
              (std::vector<std::string>{"KALVON_SOURCE=../../lib/A/01 \xff.flac", "KALVON_SOURCE_STAT=1234 -1500000000",
                                        "KALVON_SETTINGS=libopus vbr=on b=144k", "KALVON_ORIGINAL=kept", "title=T",
                                        "KALVON_SOURCEX=kept", "a=b"}));
    std::optional<SourceRecord> found = findSourceRecord(comments);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Source, record.Source);
    EXPECT_EQ(found->SourceSize, record.SourceSize);
    EXPECT_EQ(found->SourceModifiedNs, record.SourceModifiedNs);
    EXPECT_EQ(found->Settings, record.Settings);
    EXPECT_FALSE(found->OriginalGone);
}

TEST(SourceRecord, IsNoneUnlessAllFourAreSound)
{
    struct Case {
        const char* Name;
        // Positions are those placeSourceRecord gives: 0 source, 1 size and time, 2 settings, 3
        // original.
        size_t Index; // Of the comment replaced, among the four.
        const char* Comment;
    };
    const Case cases[] = {
        {"an empty source", 0, "KALVON_SOURCE="},
        {"a stat of one number", 1, "KALVON_SOURCE_STAT=1234"},
        {"a stat with a sign", 1, "KALVON_SOURCE_STAT=+1234 5"},
        {"a negative size", 1, "KALVON_SOURCE_STAT=-1 5"},
        {"a stat with letters", 1, "KALVON_SOURCE_STAT=12 5x"},
        {"a stat of two blanks", 1, "KALVON_SOURCE_STAT=12  5"},
        {"no settings", 2, "OTHER=1"},
        {"an original neither kept nor gone", 3, "KALVON_ORIGINAL=Kept"},
    };
    for (const Case& c : cases) {
        // An empty input leaves just the four comments of the record, so after the replacement the
        // other three are still sound and a refusal can come from the changed one alone.
        std::vector<std::string> comments = withRecord({});
        comments[c.Index] = c.Comment;
        EXPECT_FALSE(findSourceRecord(comments).has_value()) << c.Name;
    }
    EXPECT_FALSE(findSourceRecord({"title=T"}).has_value());
    std::vector<std::string> gone = withRecord({});
    // The counterpart of the last case: the same position with an accepted value still gives a
    // record, now with OriginalGone set.
    gone[3] = "KALVON_ORIGINAL=gone";
    ASSERT_TRUE(findSourceRecord(gone).has_value());
    EXPECT_TRUE(findSourceRecord(gone)->OriginalGone);
}

class SourceRecordFile : public testing::Test {
protected:
    // The three are static because gtest makes a new fixture object for each test, while the
    // encoding is to happen once. The pointer lets TearDownTestSuite delete the directory at a
    // known moment instead of at program exit.
    static inline std::unique_ptr<TempDir> dir;
    static inline Bytes plain;    // As the encoder wrote it.
    static inline Bytes recorded; // With the record.

    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        // A missing ffmpeg and a failed encoding both end in a status other than 0. The early
        // return leaves recorded empty, which SetUp looks at before each test.
        if (std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=2 -metadata title=Tone -c:a libopus " +
                         dir->at("a.opus"))
                            .c_str()) != 0) {
            return;
        }
        std::string text = readFile(dir->at("a.opus"));
        plain.assign(text.begin(), text.end());
        Result<Bytes> rewritten = rewriteCommentsInStream(
            plain, [](std::vector<std::string>& comments) { placeSourceRecord(comments, record); });
        if (!rewritten.error()) {
            recorded = rewritten.value();
        }
    }

    static void TearDownTestSuite() { dir.reset(); }

    // Filling recorded is the last step of the suite's set-up, so bytes in it show that both the
    // encoding and the rewriting worked.
    void SetUp() override { fixtureMade(!recorded.empty(), "the Opus file"); }

    // A file of bytes, open for reading and writing.
    int openWith(const std::string& name, const Bytes& bytes)
    {
        // Open for both directions because markOriginalGone reads and changes the file through one
        // descriptor. The caller closes it. After the write its offset stands at the end of the
        // file, so the functions under test cannot count on starting at byte 0.
        int fd = open(dir->at(name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        return fd;
    }

    static Bytes contents(int fd)
    {
        // Seeking to the end gives the size; pread then reads from 0 without regard to the offset.
        Bytes bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
        EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return bytes;
    }

    // Feeds the whole stream at once and then ends it, as some faults can show only at the end. An
    // empty text means the stream passed.
    static std::string streamFault(const Bytes& stream)
    {
        OggStreamCheck check;
        feedOggStream(check, stream.data(), stream.size());
        MaybeError fault = finishOggStream(check);
        return fault ? fault->Text : "";
    }
};

TEST_F(SourceRecordFile, IsReadFromTheFirstPages)
{
    int fd = openWith("recorded.opus", recorded);
    Result<std::optional<SourceRecord>> found = readSourceRecord(fd, "recorded.opus");
    ASSERT_FALSE(found.error()) << found.error()->Text;
    ASSERT_TRUE(found.value().has_value());
    EXPECT_EQ(found.value()->Source, record.Source);
    close(fd);

    fd = openWith("plain.opus", plain);
    found = readSourceRecord(fd, "plain.opus");
    ASSERT_FALSE(found.error());
    // A sound stream without a record is no error but an empty optional. The case below, which is
    // no Ogg stream at all, is an error.
    EXPECT_FALSE(found.value().has_value());
    close(fd);

    fd = openWith("text.opus", Bytes{'h', 'i'});
    found = readSourceRecord(fd, "text.opus");
    ASSERT_TRUE(found.error().has_value());
    EXPECT_EQ(found.error()->Text, "text.opus: the stream has something else than a page at byte 0");
    close(fd);
}

TEST_F(SourceRecordFile, FlipsKeptToGoneOnOnePageInPlace)
{
    int fd = openWith("flip.opus", recorded);
    ASSERT_FALSE(markOriginalGone(fd, "flip.opus"));
    Bytes flipped = contents(fd);
    // The size can stay because "kept" and "gone" have four letters each, so no page has to grow
    // or move.
    ASSERT_EQ(flipped.size(), recorded.size());
    EXPECT_EQ(streamFault(flipped), "");
    Result<std::optional<SourceRecord>> found = readSourceRecord(fd, "flip.opus");
    ASSERT_FALSE(found.error());
    ASSERT_TRUE(found.value().has_value());
    EXPECT_TRUE(found.value()->OriginalGone);
    EXPECT_EQ(found.value()->Source, record.Source);
    size_t changed = 0;
    for (size_t i = 0; i < flipped.size(); ++i) {
        changed += flipped[i] != recorded[i] ? 1 : 0;
    }
    // An upper bound and not an exact count: the checksum has four bytes, and one of them may
    // happen to come out the same as before.
    EXPECT_LE(changed, 8u); // The four letters and the checksum.
    // Once gone, it stays as it is.
    ASSERT_FALSE(markOriginalGone(fd, "flip.opus"));
    EXPECT_TRUE(contents(fd) == flipped);
    close(fd);

    fd = openWith("plain.opus", plain);
    MaybeError error = markOriginalGone(fd, "plain.opus");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Text, "it has no record of its source");
    close(fd);
}

// A crash may leave any of the page's changed bytes written and the others not: every such
// file but the old one and the new one fails the whole-stream check, so it is never taken for
// a target that says gone.
TEST_F(SourceRecordFile, ATornFlipLeavesATargetThatFailsTheCheck)
{
    int fd = openWith("torn.opus", recorded);
    // The page comes back as bytes together with its offset in the file, so the descriptor is not
    // needed for the rest of the test.
    Result<std::optional<PageOverwrite>> page = originalGonePage(fd, "torn.opus");
    close(fd);
    ASSERT_FALSE(page.error());
    ASSERT_TRUE(page.value().has_value());
    const PageOverwrite& overwrite = *page.value();
    std::vector<size_t> changed;
    for (size_t i = 0; i < overwrite.Page.size(); ++i) {
        // Page is indexed from its own start and recorded from the start of the file; Offset leads
        // from one to the other.
        if (overwrite.Page[i] != recorded[overwrite.Offset + i]) {
            changed.push_back(overwrite.Offset + i);
        }
    }
    // At least four, since k and g, e and o, p and n, t and e all differ.
    ASSERT_GE(changed.size(), 4u);
    ASSERT_LE(changed.size(), 8u);
    // Each bit of written stands for one changed byte. Starting at 1 leaves out the old file, and
    // stopping before all bits are set leaves out the new one: with 8 changed bytes the loop runs
    // from 1 to 254.
    for (uint32_t written = 1; written + 1 < (1u << changed.size()); ++written) {
        Bytes torn = recorded;
        for (size_t bit = 0; bit < changed.size(); ++bit) {
            if ((written >> bit & 1) != 0) {
                torn[changed[bit]] = overwrite.Page[changed[bit] - overwrite.Offset];
            }
        }
        EXPECT_NE(streamFault(torn), "") << "bytes written: " << written;
    }
}

} // namespace
