#include "batch/work_order.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

AudioFile file(const std::string& path, std::string_view format, int64_t size)
{
    return AudioFile{path, format, size, {}};
}

struct OrderCase {
    const char* name;
    std::vector<AudioFile> files;
    std::vector<uint32_t> expected;
};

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
        EXPECT_EQ(longestFirst(c.files), c.expected) << c.name;
    }
}

TEST(WorkQueue, ReorderingMovesOnlyTheFilesNotYetTaken)
{
    WorkQueue queue;
    queue.order = {0, 1, 2, 3, 4};
    EXPECT_EQ(takeNext(queue), 0u);
    EXPECT_EQ(takeNext(queue), 1u);
    // File 1 is the longest by far, but it has begun; 3 and 4 tie and keep their order.
    reorderRemaining(queue, {1, 99, 2, 5, 5});
    EXPECT_EQ(queue.order, (std::vector<uint32_t>{0, 1, 3, 4, 2}));
    EXPECT_FALSE(allTaken(queue));
    EXPECT_EQ(takeNext(queue), 3u);
    EXPECT_EQ(takeNext(queue), 4u);
    EXPECT_EQ(takeNext(queue), 2u);
    EXPECT_TRUE(allTaken(queue));
    EXPECT_EQ(takeNext(queue), std::nullopt);
    reorderRemaining(queue, {5, 4, 3, 2, 1});
    EXPECT_EQ(queue.order, (std::vector<uint32_t>{0, 1, 3, 4, 2}));
}

TEST(WorkQueue, AWaitingWorkerWakesWhenTheQueueIsReordered)
{
    WorkQueue queue;
    queue.order = {0, 1};
    std::thread worker([&] {
        awaitReorder(queue, std::chrono::steady_clock::now() + std::chrono::hours(1));
        EXPECT_EQ(takeNext(queue), 1u);
    });
    reorderRemaining(queue, {1, 2});
    worker.join();
}

} // namespace
