/*
 * Writes a block at a given offset, looping because one pwrite may take only part of it. A size of
 * 0 succeeds without a call.
 */
#include "support/write_at.h"

#include <cerrno>
#include <unistd.h>

#include "support/system_error.h"

MaybeError writeFullyAt(int fd, uint64_t offset, const void* data, size_t size, const std::string& name)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t count = pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return systemError("write", name, errno);
        }
        // Pointer, offset and size move together, so the next pwrite resumes right after the bytes
        // taken.
        bytes += count;
        offset += static_cast<uint64_t>(count);
        size -= static_cast<size_t>(count);
    }
    return std::nullopt;
}
