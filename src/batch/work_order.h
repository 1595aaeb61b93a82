#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "discovery/audio_file.h"
#include "media/audio_duration.h"

// The lengths that the files' headers state, read once for the work order and kept for the
// conversions with the container each file begins with: five bytes a file. Read in list order
// while the workers run, so each entry is published through the count: entries below it are in.
struct ListLengths {
    std::vector<float> Seconds;  // As the header states them, else as the size suggests.
    std::vector<uint8_t> Stated; // One of the Stated values, the Container above it.
    std::atomic<size_t> Read{0};
};

// Ready for files of count, none of them read.
ListLengths unreadLengths(size_t count);

// Reads the header of the first file of files not yet read into lengths; one not wanted is
// passed over unread, its length as its size suggests.
void readNextLength(ListLengths& lengths, const std::vector<AudioFile>& files, bool wanted);

// What the header of files[index], file, states: as kept once read, else read now.
HeaderLook statedLength(const ListLengths& lengths, const AudioFile& file, size_t index);

// Indexes into files, longest audio first as the sizes suggest (nothing is read), so one long file started last does
// not hold the whole batch up. Equal guesses keep list order. The indexes take 32 bits, half of size_t: a list holds
// far fewer than 2^32 files, which would need over 256 GiB for the list alone.
std::vector<uint32_t> longestFirst(const std::vector<AudioFile>& files);

// The workers' shared queue of indexes into the file list: each is taken once, and the ones not
// yet taken may be put in a better order while the workers run.
class WorkQueue {
public:
    explicit WorkQueue(std::vector<uint32_t> order) : order(std::move(order)) {}

    size_t size() const { return order.size(); }

    // The next file to begin, or nothing once every file has been taken.
    std::optional<uint32_t> takeNext();

    // Whether every file has been taken.
    bool allTaken();

    // Puts the files not yet taken in the order of seconds (one per file of the list), longest
    // first; equal ones keep their order.
    void reorderRemaining(const std::vector<float>& seconds);

    // Waits until the queue has been reordered, or until deadline.
    void awaitReorder(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex lock;
    std::condition_variable reordered;
    std::vector<uint32_t> order; // Its size never changes, so size() needs no lock.
    size_t taken = 0;
    bool isReordered = false;
};
