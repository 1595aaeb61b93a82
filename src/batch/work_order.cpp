/*
 * Estimates how long each file plays and hands the files to the workers, longest first.
 * longestFirst makes the first order from file sizes alone; readNextLength then records one file's
 * length per call, and WorkQueue::reorderRemaining can sort what is still waiting by better
 * lengths. statedLength may run on other threads meanwhile, but readNextLength needs a single
 * caller at a time, since it loads and stores the count in two separate steps.
 */
#include "batch/work_order.h"

#include <algorithm>
#include <numeric>
#include <sys/stat.h>

namespace {

// What a header said of a file's length; the container takes the bits above.
enum Stated : uint8_t { Nothing, Estimate, Exactly };
// Two bits hold a Stated value of at most 2: Exactly (2) under a container numbered 3 is kept as 3
// << 2 | 2 = 14.
constexpr int containerShift = 2;

// Roughly how many bytes one second of audio takes in each format.
double bytesPerSecond(std::string_view format)
{
    if (format == ".wav") {
        return 176'400; // 16-bit stereo at 44.1 kHz.
    }
    if (format == ".flac") {
        return 100'000;
    }
    return 24'000; // The lossy formats, around 192 kbit/s.
}

void sortLongestFirst(std::vector<uint32_t>::iterator begin, std::vector<uint32_t>::iterator end,
                      const std::vector<float>& seconds)
{
    std::stable_sort(begin, end, [&](uint32_t a, uint32_t b) { return seconds[a] > seconds[b]; });
}

// An estimate for ordering only: 30,000,000 bytes count as 300 seconds of .flac but as 1250 of a
// lossy format.
double guessedSeconds(const AudioFile& file)
{
    return static_cast<double>(file.Size) / bytesPerSecond(file.Format);
}

} // namespace

ListLengths unreadLengths(size_t count)
{
    return ListLengths{std::vector<float>(count), std::vector<uint8_t>(count)};
}

void readNextLength(ListLengths& lengths, const std::vector<AudioFile>& files, bool wanted)
{
    // The index is not checked against files, so the caller must stop once Read has reached their
    // number.
    size_t index = lengths.Read.load(std::memory_order_relaxed);
    const AudioFile& file = files[index];
    HeaderLook look = wanted ? fileHeaderLook(file.Path, file.Format, S_ISREG(file.Mode)) : HeaderLook{};
    const std::optional<HeaderLength>& length = look.Length;
    lengths.Seconds[index] = static_cast<float>(length ? length->Seconds : guessedSeconds(file));
    auto stated = static_cast<uint8_t>(!length ? Nothing : length->Exact ? Exactly : Estimate);
    lengths.Stated[index] = static_cast<uint8_t>(stated | static_cast<uint8_t>(look.Found) << containerShift);
    // Pairs with the acquire in statedLength: whoever sees the new count also sees both entries
    // written above.
    lengths.Read.store(index + 1, std::memory_order_release);
}

HeaderLook statedLength(const ListLengths& lengths, const AudioFile& file, size_t index)
{
    if (index >= lengths.Read.load(std::memory_order_acquire)) {
        return fileHeaderLook(file.Path, file.Format, S_ISREG(file.Mode));
    }
    uint8_t kept = lengths.Stated[index];
    auto found = static_cast<Container>(kept >> containerShift);
    uint8_t stated = kept & ((1 << containerShift) - 1);
    // The seconds kept for such a file are a guess from its size, so they are not passed on as a
    // stated length.
    if (stated == Nothing) {
        return HeaderLook{std::nullopt, found};
    }
    return HeaderLook{HeaderLength{lengths.Seconds[index], stated == Exactly}, found};
}

std::vector<uint32_t> longestFirst(const std::vector<AudioFile>& files)
{
    std::vector<float> seconds;
    seconds.reserve(files.size());
    for (const AudioFile& file : files) {
        seconds.push_back(static_cast<float>(guessedSeconds(file)));
    }
    std::vector<uint32_t> order(files.size());
    std::iota(order.begin(), order.end(), uint32_t{0});
    sortLongestFirst(order.begin(), order.end(), seconds);
    return order;
}

std::optional<uint32_t> WorkQueue::takeNext()
{
    std::lock_guard guard(lock);
    if (taken == order.size()) {
        return std::nullopt;
    }
    return order[taken++];
}

bool WorkQueue::allTaken()
{
    std::lock_guard guard(lock);
    return taken == order.size();
}

void WorkQueue::reorderRemaining(const std::vector<float>& seconds)
{
    {
        std::lock_guard guard(lock);
        // Entries before taken are already with workers and stay put, so no index is handed out
        // twice or lost.
        sortLongestFirst(order.begin() + static_cast<std::ptrdiff_t>(taken), order.end(), seconds);
        isReordered = true;
    }
    reordered.notify_all();
}

void WorkQueue::awaitReorder(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock guard(lock);
    // The flag is never cleared, so a reorder that came before this call ends the wait at once.
    reordered.wait_until(guard, deadline, [&] { return isReordered; });
}
