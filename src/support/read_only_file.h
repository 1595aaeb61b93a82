#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "support/result.h"
#include "support/unique_fd.h"

// A file opened for reading, closed when this goes. The open never blocks and never takes a
// terminal: an entry named like audio may be a FIFO or a device. fd is -1, with errno set,
// when the open failed.
struct ReadOnlyFile {
    explicit ReadOnlyFile(const std::string& path);
    UniqueFd Owner;
    const int Fd;
};

// Reads at offset until length bytes are in or the file ends: the count read. Errors read
// "read NAME: reason".
Result<size_t> readFullyAt(int fd, uint64_t offset, void* into, size_t length, const std::string& name);

// Whether path names a regular file (symbolic links followed): opening anything else could
// block or have effects.
bool namesRegularFile(const std::string& path);

// A regular file open for reading, and what fstat said of it once open.
struct RegularFile {
    UniqueFd Fd;
    uint64_t Size = 0;
    struct stat Info {};
};

// The file at path opened as ReadOnlyFile opens it; nothing when the open fails or it is not a
// regular file (symbolic links followed), which the entry may have become after a look at it.
std::optional<RegularFile> openRegularFile(const std::string& path);
