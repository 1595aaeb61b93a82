/*
 * Gives file descriptors and in-memory bytes the same callable form, and fetches bounded pieces
 * through either one.
 */
#include "media/read_at.h"

#include <algorithm>
#include <cstring>

#include "support/read_only_file.h"

ReadAt fileReader(int fd, const std::string& name)
{
    return [fd, name](uint64_t offset, uint8_t* into, size_t length) {
        return readFullyAt(fd, offset, into, length, name);
    };
}

ReadAt memoryReader(const Bytes& bytes)
{
    return [&bytes](uint64_t offset, uint8_t* into, size_t length) -> Result<size_t> {
        if (offset >= bytes.size()) {
            return size_t{0};
        }
        // With 10 bytes held, asking for 8 at offset 6 gives 4.
        size_t count = std::min(length, static_cast<size_t>(bytes.size() - offset));
        std::memcpy(into, bytes.data() + offset, count);
        return count;
    };
}

Bytes readBytes(const MediaFile& file, uint64_t offset, uint64_t length)
{
    if (offset >= file.Size) {
        return {};
    }
    // The check above keeps this subtraction from wrapping, and a huge length allocates no more
    // than the file has left.
    Bytes bytes(static_cast<size_t>(std::min(length, file.Size - offset)));
    if (!bytes.empty()) {
        Result<size_t> count = file.Read(offset, bytes.data(), bytes.size());
        // A failed read becomes an empty result, which callers cannot tell from the end of the
        // file.
        bytes.resize(count.error() ? 0 : std::min(bytes.size(), count.value()));
    }
    return bytes;
}
