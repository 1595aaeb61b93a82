/*
 * Checks the order in which files are converted, longest guessed audio first, and the lengths that
 * order rests on. The first tests sort plain lists by size and format, then take files from a
 * queue that is reordered while partly used up or waited on. The rest write small WAV files with
 * known lengths, let a pass read them one by one and ask for single files before, during or after
 * that pass. Vectors of lengths and orders go by a file's index in the list.
 */
#include "batch/work_order.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/test_helpers.h"

namespace {

// A list entry that need not exist on disk; the order tests work from size and format alone.
AudioFile file(const std::string& path, std::string_view format, int64_t size)
{
    return AudioFile{.Path = path, .Format = format, .Size = size, .Modified = {}};
}

struct OrderCase {
    const char* Name;
    std::vector<AudioFile> Files;
    // Indexes into Files, longest first: sizes 10, 30 and 20 in one format give 1, 2, 0.
    std::vector<uint32_t> Expected;
};

// The bytes a second differ by format. By the guesses the length tests below expect, 48,000 bytes
// of mp3 make 2 s and 1,764,000 bytes of wav make 10 s, so the wav goes first. Equal guesses keep
// list order, which needs a stable sort.
const OrderCase orderCases[] = {
    {"empty list", {}, {}},
    {"larger first within a format",
     {file("a.mp3", ".mp3", 10), file("b.mp3", ".mp3", 30), file("c.mp3", ".mp3", 20)},
     {1, 2, 0}},
    // At one size a wav holds the least audio, then flac, then the lossy formats.
    {"same size, weighted by format",
     {file("a.wav", ".wav", 1'000'000), file("b.flac", ".flac", 1'000'000), file("c.m4a", ".m4a", 1'000'000),
      file("d.mp3", ".mp3", 1'000'000)},
     {2, 3, 1, 0}},
    {"a long wav goes before a short mp3",
     {file("short.mp3", ".mp3", 48'000), file("long.wav", ".wav", 176'400 * 10)},
     {1, 0}},
    {"lossy formats tie at one size and keep list order",
     {file("e.wma", ".wma", 500), file("d.aac", ".aac", 500), file("c.ogg", ".ogg", 500), file("b.m4a", ".m4a", 500),
      file("a.mp3", ".mp3", 500)},
     {0, 1, 2, 3, 4}},
    {"equal estimates keep list order around others",
     {file("x.wav", ".wav", 5'000), file("big.flac", ".flac", 10'000'000), file("y.wav", ".wav", 5'000),
      file("z.wav", ".wav", 5'000)},
     {1, 0, 2, 3}},
    {"empty files last, in list order",
     {file("a.mp3", ".mp3", 0), file("b.wav", ".wav", 1), file("c.flac", ".flac", 0)},
     {1, 0, 2}},
};

TEST(WorkOrder, LongestGuessedAudioFirst)
{
    for (const OrderCase& c : orderCases) {
        EXPECT_EQ(longestFirst(c.Files), c.Expected) << c.Name;
    }
}

TEST(WorkQueue, ReorderingMovesOnlyTheFilesNotYetTaken)
{
    // The numbers are file indexes in the order to take them.
    WorkQueue queue({0, 1, 2, 3, 4});
    EXPECT_EQ(queue.takeNext(), 0u);
    EXPECT_EQ(queue.takeNext(), 1u);
    // File 1 is the longest by far, but it has begun; 3 and 4 tie and keep their order.
    queue.reorderRemaining({1, 99, 2, 5, 5});
    EXPECT_FALSE(queue.allTaken());
    // The new lengths are looked up by file index, with entries for taken files too: files 3 and 4
    // have 5 and file 2 has 2, giving 3, 4, 2.
    EXPECT_EQ(queue.takeNext(), 3u);
    EXPECT_EQ(queue.takeNext(), 4u);
    EXPECT_EQ(queue.takeNext(), 2u);
    EXPECT_TRUE(queue.allTaken());
    // An empty queue answers with nothing instead of blocking.
    EXPECT_EQ(queue.takeNext(), std::nullopt);
    queue.reorderRemaining({5, 4, 3, 2, 1});
    EXPECT_EQ(queue.takeNext(), std::nullopt) << "nothing comes back once taken";
}

TEST(WorkQueue, AWaitingWorkerWakesWhenTheQueueIsReordered)
{
    WorkQueue queue({0, 1});
    std::thread worker([&] {
        // The reorder may come before this wait begins or during it, and the wait has to end in
        // both cases. If it did not, the join below would hang for the full hour.
        queue.awaitReorder(std::chrono::steady_clock::now() + std::chrono::hours(1));
        EXPECT_EQ(queue.takeNext(), 1u);
    });
    queue.reorderRemaining({1, 2});
    worker.join();
}

// A WAV of 8-bit mono at 8 kHz holding dataBytes, whose header states statedBytes of data.
std::string wav(uint32_t dataBytes, uint32_t statedBytes)
{
    // The pieces contain zero bytes, so each states its length; a plain literal would end at the
    // first zero. 24 + 8 + 8 + 4 make the 44-byte header.
    std::string bytes = std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0", 24) + std::string(8, '\0') +
                        std::string("\x01\0\x08\0data", 8) + std::string(4, '\0');
    // Offsets 24 and 28 hold the sample rate and the bytes a second, both 8000 because a sample is
    // one byte; 40 holds the size of the data.
    for (size_t at : {24, 28, 40}) {
        uint32_t value = at == 40 ? statedBytes : 8000;
        for (size_t i = 0; i < 4; ++i) {
            // Lowest byte first, as RIFF wants it: 8000 is 0x1F40 and becomes 40 1F 00 00.
            bytes[at + i] = static_cast<char>(value >> (8 * i));
        }
    }
    // 0x80 is silence in unsigned 8-bit samples.
    return bytes + std::string(dataBytes, '\x80');
}

// Seconds are compared exactly, so the tests use lengths such as 0.5, 1 and 2 that a float holds
// without rounding.
void expectLength(const std::optional<HeaderLength>& length, std::optional<HeaderLength> expected, const char* name)
{
    // Leaves this helper when one side is missing, so an empty length is not dereferenced below.
    ASSERT_EQ(length.has_value(), expected.has_value()) << name;
    if (expected) {
        EXPECT_EQ(length->Seconds, expected->Seconds) << name;
        EXPECT_EQ(length->Exact, expected->Exact) << name;
    }
}

TEST(ListLengths, KeepsWhatThePassReadAndReadsTheRestWhenAsked)
{
    TempDir dir;
    dir.file("exact.wav", wav(8000, 8000));
    dir.file("open.wav", wav(4000, 0)); // Left open by its writer: the size tells.
    dir.file("junk.mp3", std::string(48'000, 'x'));
    dir.file("later.wav", wav(16000, 16000));
    // Sizes count the 44 header bytes. At 8000 bytes a second the wavs last 1 s, 0.5 s and 2 s.
    std::vector<AudioFile> files{file(dir.at("exact.wav"), ".wav", 8044), file(dir.at("open.wav"), ".wav", 4044),
                                 file(dir.at("junk.mp3"), ".mp3", 48'000), file(dir.at("later.wav"), ".wav", 16044)};
    ListLengths lengths = unreadLengths(files.size());
    // Each call moves on to the next file in the list; the fourth is left unread and keeps 0.
    for (int i = 0; i < 3; ++i) {
        readNextLength(lengths, files, true);
    }
    EXPECT_EQ(lengths.Seconds, (std::vector<float>{1, 0.5, 2, 0})) << "the order's key: the header's, else a guess";
    // Gone from the disk, so only what the pass kept can answer.
    for (const char* name : {"exact.wav", "open.wav", "junk.mp3", "later.wav"}) {
        std::remove(dir.at(name).c_str());
    }
    // Written again after the removal, so the last answer below can come from a fresh read.
    dir.file("later.wav", wav(16000, 16000));
    expectLength(statedLength(lengths, files[0], 0).Length, HeaderLength{1, true}, "exact, kept");
    expectLength(statedLength(lengths, files[1], 1).Length, HeaderLength{0.5, false}, "estimate, kept");
    // The 2 s guessed from the size serve the order alone and are not passed off as a stated
    // length.
    expectLength(statedLength(lengths, files[2], 2).Length, std::nullopt, "none, kept");
    expectLength(statedLength(lengths, files[3], 3).Length, HeaderLength{2, true}, "not reached: read now");
}

// The container a file begins with is kept beside its length, for its cover search.
TEST(ListLengths, KeepsTheContainerEachFileBeginsWith)
{
    TempDir dir;
    dir.file("a.wav", wav(8000, 8000));
    // Ten bytes of ID3 header, again with a stated length because of the zeros, and 4000 of
    // filler: 4010 in all.
    dir.file("tagged.mp3", std::string("ID3\x04\0\0\0\0\0\0", 10) + std::string(4000, 'x'));
    dir.file("junk.flac", std::string(4000, 'x'));
    dir.file("unwanted.wav", wav(8000, 8000));
    dir.file("later.wav", wav(8000, 8000));
    std::vector<AudioFile> files{file(dir.at("a.wav"), ".wav", 8044), file(dir.at("tagged.mp3"), ".mp3", 4010),
                                 file(dir.at("junk.flac"), ".flac", 4000), file(dir.at("unwanted.wav"), ".wav", 8044),
                                 file(dir.at("later.wav"), ".wav", 8044)};
    ListLengths lengths = unreadLengths(files.size());
    for (int i = 0; i < 4; ++i) {
        // The fourth file is passed over as not wanted, and the fifth is not reached.
        readNextLength(lengths, files, i != 3);
    }
    // The content decides, not the name: junk.flac is Unknown. So is unwanted.wav, a real WAV that
    // was never opened, while later.wav is read when asked for.
    const Container expected[] = {Container::Wav, Container::Id3, Container::Unknown, Container::Unknown,
                                  Container::Wav};
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(statedLength(lengths, files[i], i).Found, expected[i]) << files[i].Path;
    }
    expectLength(statedLength(lengths, files[0], 0).Length, HeaderLength{1, true}, "the length beside it");
}

TEST(ListLengths, PassesOverTheFilesNotWantedUnread)
{
    TempDir dir;
    dir.file("other share.wav", wav(8000, 8000));
    std::vector<AudioFile> files{file(dir.at("other share.wav"), ".wav", 8044)};
    ListLengths lengths = unreadLengths(files.size());
    readNextLength(lengths, files, false);
    EXPECT_EQ(lengths.Seconds[0], static_cast<float>(8044 / 176'400.0)) << "the size's guess, not the header's 1 s";
    // A file passed over still counts as done, so the pass moves beyond it.
    EXPECT_EQ(lengths.Read.load(), 1u);
}

// Under the thread sanitizer this shows whether what the pass writes is published safely.
TEST(ListLengths, AConversionMayAskWhileThePassReads)
{
    TempDir dir;
    std::vector<AudioFile> files;
    for (uint32_t i = 0; i < 200; ++i) {
        std::string name = std::to_string(i) + ".wav";
        // 80 bytes are a hundredth of a second, so file i lasts (i + 1) / 100 s, from 0.01 s to 2
        // s, and a mixed-up index shows.
        dir.file(name, wav(80 * (i + 1), 80 * (i + 1)));
        files.push_back(file(dir.at(name), ".wav", 44 + 80 * (i + 1)));
    }
    ListLengths lengths = unreadLengths(files.size());
    std::thread pass([&] {
        for (size_t i = 0; i < files.size(); ++i) {
            readNextLength(lengths, files, true);
        }
    });
    // Runs from the last file to the first, against the pass, so the two can meet in the middle.
    // Testing before the decrement ends the unsigned count at 0.
    for (size_t i = files.size(); i-- > 0;) {
        std::optional<HeaderLength> length = statedLength(lengths, files[i], i).Length;
        // Kept as a float, read now as a double.
        EXPECT_EQ(length ? static_cast<float>(length->Seconds) : 0, static_cast<float>((i + 1) / 100.0)) << i;
    }
    // The thread uses lengths and files by reference, so it has to end before they are destroyed.
    pass.join();
}

} // namespace
