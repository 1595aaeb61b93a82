/*
 * Tests the rewriting of an Opus stream's comment header, both in memory and through a file
 * descriptor, on streams that ffmpeg encodes once for the suite. The expectations come from a
 * small Ogg reader kept here: pagesOf cuts the bytes into pages, and further helpers rebuild the
 * comment packet or collect the audio granules from those pages. A rewrite is right when the audio
 * keeps its timing, the old comments keep their order and the stream still passes the Ogg checker.
 * The result in memory then serves as the yardstick for the rewrite in place.
 */
#include "media/opus_comments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <random>
#include <unistd.h>

#include "media/base64.h"
#include "media/ogg_stream.h"
#include "media/picture_block.h"
#include "media/vorbis_comments.h"
#include "support/byte_order.h"
#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace {

// The parts of an Ogg page that the tests look at. Lacing holds the segment lengths, and a last
// value of 255 means that the page's last packet goes on in the next page.
struct Page {
    uint8_t Flags;
    uint64_t Granule;
    uint32_t Sequence;
    Bytes Lacing;
    Bytes Body;
};

std::vector<Page> pagesOf(const Bytes& stream)
{
    std::vector<Page> pages;
    for (size_t at = 0; at < stream.size();) {
        size_t size = oggPageSize(&stream[at], stream.size() - at);
        // A size of 0 would leave the loop standing still and one beyond the rest would read past
        // the end, so both stop it with a failure recorded.
        if (size == 0 || size > stream.size() - at) {
            ADD_FAILURE() << "no whole page at " << at;
            break;
        }
        size_t segments = stream[at + 26];
        pages.push_back(Page{stream[at + 5], littleEndian(&stream[at + 6], 8),
                             static_cast<uint32_t>(littleEndian(&stream[at + 18], 4)),
                             Bytes(&stream[at + 27], &stream[at + 27 + segments]),
                             Bytes(&stream[at + 27 + segments], &stream[at + size])});
        at += size;
    }
    return pages;
}

// The second packet, put together from the pages after the first.
Bytes commentPacket(const std::vector<Page>& pages)
{
    Bytes packet;
    // Page 0 holds the identification header alone. The first page whose last lacing value is
    // under 255 ends the packet, and Opus begins its audio on a fresh page, so no audio is picked
    // up.
    for (size_t p = 1; p < pages.size(); ++p) {
        packet.insert(packet.end(), pages[p].Body.begin(), pages[p].Body.end());
        if (pages[p].Lacing.back() < 255) {
            break;
        }
    }
    return packet;
}

std::vector<std::string> commentsOf(const Bytes& stream)
{
    Bytes packet = commentPacket(pagesOf(stream));
    std::optional<VorbisComments> comments = parseVorbisComments(packet.data() + 8, packet.size() - 8);
    EXPECT_TRUE(comments.has_value());
    return comments ? comments->Comments : std::vector<std::string>{};
}

std::vector<uint64_t> audioGranules(const std::vector<Page>& pages)
{
    std::vector<uint64_t> granules;
    bool audio = false;
    for (size_t p = 1; p < pages.size(); ++p) {
        if (audio) {
            granules.push_back(pages[p].Granule);
        }
        // Updated after the push, so the page that ends the comment packet is left out and
        // collection starts with the page after it.
        audio = audio || pages[p].Lacing.back() < 255;
    }
    return granules;
}

std::string streamFault(const Bytes& stream)
{
    OggStreamCheck check;
    feedOggStream(check, stream.data(), stream.size());
    MaybeError fault = finishOggStream(check);
    return fault ? fault->Text : "";
}

Picture pictureOf(size_t size)
{
    // Seeded with the size: the same size gives the same bytes on each call, so a test can build
    // its expected picture anew, as ReplacesAPictureThereWas does.
    std::mt19937 random(size);
    Picture picture;
    picture.Type = 3;
    picture.Mime = "image/jpeg";
    picture.Description = "front";
    picture.Width = 500;
    picture.Height = 400;
    picture.Depth = 24;
    picture.Data.resize(size);
    for (uint8_t& byte : picture.Data) {
        byte = static_cast<uint8_t>(random());
    }
    return picture;
}

Result<Bytes> embedPictureInStream(const Bytes& stream, const Picture& picture)
{
    return rewriteCommentsInStream(
        stream, [](std::vector<std::string>&) {}, &picture);
}

class OpusComments : public testing::Test {
protected:
    static inline std::unique_ptr<TempDir> dir;
    static inline Bytes opus;
    static inline Bytes vorbis;

    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=3 -metadata title=Tone "
                           "-metadata artist=A -metadata album=B ";
        // Both streams are loaded only if both encodes succeed, so an empty opus stands for a
        // failure of either, and SetUp needs to look at nothing else.
        if (std::system((make + "-c:a libopus " + dir->at("a.opus")).c_str()) == 0 &&
            std::system((make + "-c:a libvorbis " + dir->at("a.ogg")).c_str()) == 0) {
            std::string text = readFile(dir->at("a.opus"));
            opus.assign(text.begin(), text.end());
            text = readFile(dir->at("a.ogg"));
            vorbis.assign(text.begin(), text.end());
        }
    }

    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override { fixtureMade(!opus.empty(), "the Opus file"); }
};

TEST_F(OpusComments, KeepsTheStreamWholeAndAddsThePicture)
{
    std::vector<std::string> before = commentsOf(opus);
    ASSERT_GE(before.size(), 3u);
    // No data, a packet that fits one page, and one that needs several. For 1000 bytes the block
    // is 1047 bytes with its fields, which makes 1396 base64 characters against the 65025 bytes a
    // page can hold.
    for (size_t size : {size_t{0}, size_t{1000}, size_t{300 * 1024}}) {
        Picture picture = pictureOf(size);
        Result<Bytes> rewritten = embedPictureInStream(opus, picture);
        ASSERT_FALSE(rewritten.error()) << rewritten.error()->Text;
        EXPECT_EQ(streamFault(rewritten.value()), "") << size;

        std::vector<Page> pages = pagesOf(rewritten.value());
        std::vector<Page> original = pagesOf(opus);
        EXPECT_EQ(audioGranules(pages), audioGranules(original)) << size;
        EXPECT_EQ(pages[0].Body, original[0].Body) << size;

        std::vector<std::string> after = commentsOf(rewritten.value());
        ASSERT_EQ(after.size(), before.size() + 1) << size;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << size;
        std::string_view comment = after.back();
        ASSERT_EQ(comment.substr(0, 23), "METADATA_BLOCK_PICTURE=");
        EXPECT_EQ(base64Decode(comment.substr(23)), pictureBlock(picture)) << size;
    }
}

TEST_F(OpusComments, LaysALargeCommentPacketOverSeveralPages)
{
    Result<Bytes> rewritten = embedPictureInStream(opus, pictureOf(300 * 1024));
    ASSERT_FALSE(rewritten.error());
    std::vector<Page> pages = pagesOf(rewritten.value());
    size_t commentPageCount = 0;
    // Each page passed here is one the packet does not finish on. Ogg marks that with a granule of
    // all ones, and the continued bit, 1, is set on each such page but the first.
    while (pages[1 + commentPageCount].Lacing.back() == 255) {
        const Page& page = pages[1 + commentPageCount];
        EXPECT_EQ(page.Granule, ~uint64_t{0});
        EXPECT_EQ(page.Lacing.size(), 255u);
        EXPECT_EQ(page.Flags & 1, commentPageCount == 0 ? 0 : 1);
        ++commentPageCount;
    }
    const Page& last = pages[1 + commentPageCount];
    EXPECT_EQ(last.Granule, 0u);
    EXPECT_EQ(last.Flags, 1);
    // The picture block of 307247 bytes becomes 409664 characters, which fill six pages and part
    // of a seventh.
    EXPECT_GE(commentPageCount, 5u); // 300 KiB in base64 over pages of at most 65025 bytes.
    // The added pages push the audio pages back, so those must be renumbered to keep the sequence
    // without gaps.
    for (size_t p = 0; p < pages.size(); ++p) {
        EXPECT_EQ(pages[p].Sequence, p);
    }
}

TEST_F(OpusComments, ReplacesAPictureThereWas)
{
    Result<Bytes> once = embedPictureInStream(opus, pictureOf(100));
    ASSERT_FALSE(once.error());
    Result<Bytes> twice = embedPictureInStream(once.value(), pictureOf(200));
    ASSERT_FALSE(twice.error());
    std::vector<std::string> comments = commentsOf(twice.value());
    // One more than in the source, not two: the second rewrite has to drop the first picture's
    // comment.
    EXPECT_EQ(comments.size(), commentsOf(opus).size() + 1);
    EXPECT_EQ(base64Decode(std::string_view(comments.back()).substr(23)), pictureBlock(pictureOf(200)));
}

TEST_F(OpusComments, RefusesWhatIsNotOneWholeOpusStream)
{
    Bytes badChecksum = opus;
    badChecksum.at(badChecksum.size() - 10) ^= 1;
    Bytes afterEnd = opus;
    afterEnd.insert(afterEnd.end(), opus.begin(), opus.begin() + 100);
    struct Case {
        const char* Name;
        Bytes Stream;
        const char* Error;
    };
    // The 47 bytes are one whole page: 27 of header, 1 of lacing and 19 of body. Taking off the
    // last 10 bytes breaks the stream inside its last page. Errors that end in "at byte " are
    // given without the position, which is why only their beginning is compared below.
    const Case cases[] = {
        {"empty", {}, "the stream is empty"},
        {"vorbis", vorbis, "the stream does not begin with an Opus identification header"},
        {"only its first page", Bytes(opus.begin(), opus.begin() + 47),
         "the stream ends before its end-of-stream page"},
        {"cut short", Bytes(opus.begin(), opus.end() - 10), "the stream is cut short inside the page at byte "},
        {"a wrong checksum", badChecksum, "the stream has a page with a wrong checksum at byte "},
        {"data after its end", afterEnd, "the stream has data after its end-of-stream page"},
    };
    for (const Case& c : cases) {
        Result<Bytes> rewritten = embedPictureInStream(c.Stream, pictureOf(10));
        ASSERT_TRUE(rewritten.error().has_value()) << c.Name;
        EXPECT_EQ(rewritten.error()->Text.substr(0, std::strlen(c.Error)), c.Error) << c.Name;
    }
}

// In place, the header grows and shrinks over the audio that follows it: the file must end up
// as the rewrite in memory makes it, whatever its size before.
TEST_F(OpusComments, RewritesAFileInPlaceAsInMemory)
{
    std::string path = dir->at("in-place.opus");
    Bytes expected = opus;
    // Each round starts from the previous round's result, so these sizes make the header grow,
    // shrink, grow and shrink again.
    for (size_t size : {size_t{300 * 1024}, size_t{10}, size_t{1000 * 1024}, size_t{0}}) {
        Picture picture = pictureOf(size);
        Result<Bytes> inMemory = embedPictureInStream(expected, picture);
        ASSERT_FALSE(inMemory.error());
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, expected.data(), expected.size()), static_cast<ssize_t>(expected.size()));
        // The write has left the descriptor's offset at the end of the file, and the rewrite gets
        // it like that.
        MaybeError error = rewriteCommentsInPlace(
                               fd, "in-place.opus", [](std::vector<std::string>&) {}, &picture)
                               .Error;
        close(fd);
        ASSERT_FALSE(error) << error->Text;
        std::string text = readFile(path);
        EXPECT_TRUE(Bytes(text.begin(), text.end()) == inMemory.value()) << size;
        expected = inMemory.value();
    }
}

TEST_F(OpusComments, NamesTheFileThatCouldNotBeRewritten)
{
    auto edit = [](std::vector<std::string>& comments) { comments.push_back("A=1"); };
    // Reading through this descriptor works and writing fails with EBADF, so the error comes from
    // the write step. The message carries the name passed in, not the path.
    int readOnly = open(dir->at("a.opus").c_str(), O_RDONLY | O_CLOEXEC);
    MaybeError error = rewriteCommentsInPlace(readOnly, "a.opus", edit).Error;
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Text, "write a.opus: bad file descriptor");
    // A directory can be opened for reading, but a read on it fails with EISDIR, before there is
    // anything to write.
    int directory = open(dir->Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    error = rewriteCommentsInPlace(directory, "d", edit).Error;
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Text, "read d: is a directory");
    for (int fd : {readOnly, directory}) {
        close(fd);
    }
}

} // namespace
