#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "support/read_only_file.h"

// Reads up to length bytes at offset into into; returns how many it read (fewer at the end; 0 on a failure).
using ReadAt = std::function<size_t(uint64_t offset, void* into, size_t length)>;

// A reader over the file open at fd, a failed read counting as its end.
inline ReadAt fileReader(int fd)
{
    return [fd](uint64_t offset, void* into, size_t length) {
        Result<size_t> count = readFullyAt(fd, offset, into, length, "");
        return count.error() ? size_t{0} : count.value();
    };
}

// A reader over bytes in memory, which must outlive it.
inline ReadAt memoryReader(const std::vector<uint8_t>& bytes)
{
    return [&bytes](uint64_t offset, void* into, size_t length) {
        if (offset >= bytes.size()) {
            return size_t{0};
        }
        size_t count = std::min(length, static_cast<size_t>(bytes.size() - offset));
        std::memcpy(into, bytes.data() + offset, count);
        return count;
    };
}
