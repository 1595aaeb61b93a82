/*
 * Tests the Ogg stream checker, the search for a last page and the reading of an Opus stream's
 * length on files that ffmpeg makes. The suite splits two encoded files into pages once; tests
 * then drop, swap, alter or join copies of those pages and compare the fault text, whose byte
 * positions are computed from the page sizes. Streams are fed from memory in several chunk sizes,
 * and files on disk go through the target check. Pages altered on purpose get a new checksum where
 * the checksum is not the fault meant.
 */
#include "media/ogg_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoder/target_check.h"
#include "support/byte_order.h"
#include "support/read_only_file.h"
#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Pages = std::vector<Bytes>;

// Splits at page boundaries by the header's own lengths, apart from the reader under test.
Pages splitPages(const std::string& file)
{
    Bytes stream(file.begin(), file.end());
    Pages pages;
    for (size_t at = 0; at + 27 <= stream.size();) {
        // A page is a 27-byte header, a table of as many length bytes as byte 26 says, and a body
        // as long as their sum: a table of 255 and 10 makes 27 + 2 + 265 = 294 bytes.
        size_t segments = stream[at + 26];
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments && at + 27 + i < stream.size(); ++i) {
            size += stream[at + 27 + i];
        }
        // An incomplete page at the end is left out.
        if (at + size > stream.size()) {
            break;
        }
        pages.emplace_back(stream.begin() + static_cast<ptrdiff_t>(at),
                           stream.begin() + static_cast<ptrdiff_t>(at + size));
        at += size;
    }
    return pages;
}

Bytes join(const Pages& pages)
{
    Bytes stream;
    for (const Bytes& page : pages) {
        stream.insert(stream.end(), page.begin(), page.end());
    }
    return stream;
}

size_t offsetOf(const Pages& pages, size_t page)
{
    size_t offset = 0;
    for (size_t i = 0; i < page; ++i) {
        offset += pages[i].size();
    }
    return offset;
}

void setChecksum(Bytes& page)
{
    // The sum is taken with its own field, bytes 22 to 25, set to zero, and is stored lowest byte
    // first. Leaving the old value in would give another result.
    for (size_t i = 22; i < 26; ++i) {
        page[i] = 0;
    }
    uint32_t crc = oggChecksum(0, page.data(), page.size());
    for (size_t i = 0; i < 4; ++i) {
        page[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

// Returns the fault's text, or an empty string for a sound stream. An empty stream is never fed,
// so its fault comes from finishOggStream alone. The chunk must not be zero, or the loop would not
// advance.
std::string check(const Bytes& stream, size_t chunk)
{
    OggStreamCheck state;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        feedOggStream(state, stream.data() + at, std::min(chunk, stream.size() - at));
    }
    MaybeError fault = finishOggStream(state);
    return fault ? fault->Text : "";
}

// Streams made by the real encoder: one of a single audio stream, one multiplexing two.
class OggStream : public testing::Test {
protected:
    static inline std::unique_ptr<TempDir> dir;
    static inline Pages single;
    static inline Pages multiplexed;

    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        std::string sine = " -f lavfi -i sine=frequency=440:duration=1";
        std::string encode = "ffmpeg -nostdin -v error" + sine;
        // The encode string already holds one sine input, so adding sine again makes two, and the
        // two maps keep both in one file. If either command fails, both page lists stay empty.
        if (std::system((encode + " -c:a libopus -y " + dir->at("one.opus")).c_str()) == 0 &&
            std::system((encode + sine + " -map 0 -map 1 -c:a libopus -y " + dir->at("two.opus")).c_str()) == 0) {
            single = splitPages(readFile(dir->at("one.opus")));
            multiplexed = splitPages(readFile(dir->at("two.opus")));
        }
    }

    static void TearDownTestSuite() { dir.reset(); }

    // Tests alter pages 1 and 2 as inner pages; with fewer than four, page 2 could be the last one
    // and bring a different fault.
    void SetUp() override { fixtureMade(single.size() >= 4 && multiplexed.size() >= 4, "Ogg Opus files"); }
};

TEST_F(OggStream, ChecksumIsOggs)
{
    const std::string digits = "123456789";
    // The customary check input for CRCs ties the function to a fixed number, independent of the
    // encoder's files.
    EXPECT_EQ(oggChecksum(0, reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x89a1897fu);
    for (const Bytes& page : single) {
        Bytes copy = page;
        setChecksum(copy);
        EXPECT_EQ(copy, page) << "the encoder's own checksum";
    }
}

TEST_F(OggStream, JudgesWholeAndBrokenStreams)
{
    const size_t last = single.size() - 1;
    struct Case {
        const char* Name;
        std::function<Bytes()> Make;
        std::string Fault;
    };
    const Case cases[] = {
        {"whole", [] { return join(single); }, ""},
        {"nothing", [] { return Bytes{}; }, "is empty"},
        {"cut inside the last page",
         [] {
             // The fault names the start of the damaged page, not the place of the cut.
             Bytes stream = join(single);
             stream.resize(stream.size() - 10);
             return stream;
         },
         "is cut short inside the page at byte " + std::to_string(offsetOf(single, last))},
        {"cut inside a header", [] { return Bytes(single[0].begin(), single[0].begin() + 10); },
         "is cut short inside the page at byte 0"},
        {"cut after a whole page", [] { return join(Pages(single.begin(), single.end() - 1)); },
         "ends before its end-of-stream page"},
        {"a flipped byte",
         [] {
             // The page's header and length stay intact, so only the checksum can give this away.
             Pages pages = single;
             pages[2].back() ^= 0x10;
             return join(pages);
         },
         "has a page with a wrong checksum at byte " + std::to_string(offsetOf(single, 2))},
        {"two streams multiplexed", [] { return join(multiplexed); },
         "has a second beginning-of-stream page at byte " + std::to_string(offsetOf(multiplexed, 1))},
        {"two streams one after the other",
         [] {
             Pages pages = single;
             pages.insert(pages.end(), single.begin(), single.end());
             return join(pages);
         },
         "has data after its end-of-stream page"},
        {"junk after the end",
         [] {
             Bytes stream = join(single);
             stream.push_back('x');
             return stream;
         },
         "has data after its end-of-stream page"},
        {"pages swapped",
         [] {
             // Each page keeps its valid checksum. The fault is expected where page 1 used to
             // start, since page 2 now stands there ahead of its turn.
             Pages pages = single;
             std::swap(pages[1], pages[2]);
             return join(pages);
         },
         "has a page out of sequence at byte " + std::to_string(offsetOf(single, 1))},
        {"a page of another serial number",
         [] {
             Pages pages = single;
             // Byte 14 begins the serial number. The checksum is redone, or it would be a second
             // fault in the same page.
             pages[2][14] ^= 0x01;
             setChecksum(pages[2]);
             return join(pages);
         },
         "has a page of another stream at byte " + std::to_string(offsetOf(single, 2))},
        {"no first page", [] { return join(Pages(single.begin() + 1, single.end())); },
         "does not begin with a beginning-of-stream page"},
        {"bytes between pages",
         [] {
             Pages pages = single;
             pages[0].push_back(0);
             return join(pages);
         },
         "has something else than a page at byte " + std::to_string(single[0].size())},
    };
    for (const Case& c : cases) {
        Bytes stream = c.Make();
        // The verdict must not depend on how the bytes arrive: all at once, singly, or in sizes
        // that split headers at odd places. The + 1 keeps the chunk above zero for the empty
        // stream.
        for (size_t chunk : {stream.size() + 1, size_t{1}, size_t{7}, size_t{4096}}) {
            EXPECT_EQ(check(stream, chunk), c.Fault) << c.Name << ", fed " << chunk << " bytes at a time";
        }
    }
}

// The file as the encoder left it: named as asked, read through the descriptor given.
TEST_F(OggStream, ChecksTargetsOnDisk)
{
    Bytes cut = join(single);
    size_t cutPage = single.size() / 2;
    // Thirty bytes keep the page's 27-byte header and three more, so a page begins there but is
    // not complete.
    cut.resize(offsetOf(single, cutPage) + 30);
    dir->file("cut.opus", std::string(cut.begin(), cut.end()));
    dir->file("empty.opus");
    dir->file("text.opus", "made by another encoder");
    dir->file("zeros.opus", std::string(64 * 1024, '\0'));
    dir->file("short.opus", "Ogg");
    dir->dir("folder.opus");
    struct Case {
        std::string Name;
        std::string Fault;
    };
    const Case cases[] = {
        {"one.opus", ""},
        {"missing.opus", "is missing"},
        {"empty.opus", "is empty"},
        {"text.opus", "is not an Ogg stream"},
        {"zeros.opus", "is not an Ogg stream"},
        {"short.opus", "is not an Ogg stream"},
        {"folder.opus", "is not a regular file"},
        {"cut.opus", "is cut short inside the page at byte " + std::to_string(offsetOf(single, cutPage))},
    };
    for (const Case& c : cases) {
        MaybeError error = checkTargetFile(dir->at(c.Name)).error();
        EXPECT_EQ(error ? error->Text : "", c.Fault.empty() ? "" : "output " + dir->at(c.Name) + " " + c.Fault)
            << c.Name;
    }
    ReadOnlyFile file(dir->at("text.opus"));
    MaybeError error = checkTarget(file.Fd, "music/a.opus").error();
    EXPECT_EQ(error ? error->Text : "", "output music/a.opus is not an Ogg stream");
}

// The last granule position less the pre-skip, at 48 kHz whatever the input's rate.
// From the end back: the last whole, sound page taken, past other streams' pages, a broken one and a little junk.
TEST_F(OggStream, FindsTheLastPageTakenFromTheEnd)
{
    auto serialOf = [](const Bytes& page) { return static_cast<uint32_t>(littleEndian(page.data() + 14, 4)); };
    uint32_t first = serialOf(multiplexed[0]);
    size_t lastOfFirst = 0;
    for (size_t i = 0; i < multiplexed.size(); ++i) {
        // Ends as the highest index whose page has the first stream's serial number.
        lastOfFirst = serialOf(multiplexed[i]) == first ? i : lastOfFirst;
    }
    // Without a page of the other stream behind it, the search would have nothing to pass over.
    ASSERT_LT(lastOfFirst, multiplexed.size() - 1) << "the other stream ends the file";
    std::optional<OggPagePlace> found =
        lastOggPage(join(multiplexed), [&](const OggPageHeader& header) { return header.Serial == first; });
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->At, offsetOf(multiplexed, lastOfFirst));
    EXPECT_EQ(found->Size, multiplexed[lastOfFirst].size());

    auto any = [](const OggPageHeader&) { return true; };
    Pages broken = single;
    // The flipped bit no longer matches the stored checksum, so the search must settle on the page
    // before.
    broken.back()[broken.back().size() - 1] ^= 1;
    found = lastOggPage(join(broken), any);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->At, offsetOf(single, single.size() - 2)) << "a page whose checksum fails is passed over";

    // Fifteen false page starts, 60 bytes, must still be searched past; sixteen, 64 bytes, must
    // not. The pair pins the reader's limit from both sides, so a change to that limit has to be
    // made here too.
    for (auto [patterns, findsOne] : {std::pair{15, true}, std::pair{16, false}}) {
        Bytes junk = join(single);
        for (int i = 0; i < patterns; ++i) {
            junk.insert(junk.end(), {'O', 'g', 'g', 'S'});
        }
        EXPECT_EQ(lastOggPage(junk, any).has_value(), findsOne) << patterns << " patterns of junk";
    }
}

TEST_F(OggStream, TellsAnOpusStreamsLength)
{
    // Opus positions count at 48 kHz: 2.5 s make 120,000 beyond the pre-skip. Divided by the first
    // case's 8000 Hz instead, they would read as 15 s.
    struct Case {
        const char* Arguments;
        double Seconds;
    };
    const Case cases[] = {
        {"-ar 8000 -c:a libopus", 2.5},
        {"-ar 16000 -c:a libopus", 0.3},
        {"-c:a libopus -f ogg", 7},
    };
    for (const Case& c : cases) {
        std::string source = "sine=duration=" + std::to_string(c.Seconds);
        ASSERT_TRUE(makeWithFfmpeg(source, c.Arguments, dir->at("length.opus"))) << c.Arguments;
        Result<TargetStream> stream = checkTargetFile(dir->at("length.opus"));
        ASSERT_FALSE(stream.error()) << stream.error()->Text;
        ASSERT_TRUE(stream.value().Seconds.has_value()) << c.Arguments;
        // The tolerance is 48 samples at 48 kHz, so a pre-skip of several milliseconds left in the
        // length would show.
        EXPECT_NEAR(*stream.value().Seconds, c.Seconds, 0.001) << c.Arguments;
    }
    // A whole Ogg stream of something else states no length this reader knows.
    ASSERT_TRUE(makeWithFfmpeg("sine=duration=1", "-c:a libvorbis", dir->at("vorbis.ogg")));
    Result<TargetStream> vorbis = checkTargetFile(dir->at("vorbis.ogg"));
    EXPECT_FALSE(vorbis.error());
    EXPECT_EQ(vorbis.value().Seconds, std::nullopt);
}

} // namespace
