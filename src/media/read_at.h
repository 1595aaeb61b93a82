#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "media/bytes.h"
#include "support/result.h"

// Reads up to length bytes at offset into into: the count (fewer only at the end), or the failure.
using ReadAt = std::function<Result<size_t>(uint64_t offset, uint8_t* into, size_t length)>;

// A reader over the file open at fd; errors read "read NAME: reason".
ReadAt fileReader(int fd, const std::string& name);

// A reader over bytes in memory, which must outlive it.
ReadAt memoryReader(const Bytes& bytes);

// A file of Size bytes through its reader, as the header readers see it.
struct MediaFile {
    const ReadAt& Read;
    uint64_t Size;
};

// Up to length bytes at offset: fewer at the end of the file or when a read fails.
Bytes readBytes(const MediaFile& file, uint64_t offset, uint64_t length);
