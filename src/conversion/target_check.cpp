/*
 * Checks that an output file exists, is a regular file and is not empty and, where it begins like
 * Ogg, that its stream holds together. checkTarget feeds the file in 64 KiB pieces to one
 * OggStreamCheck, which carries the state from piece to piece, and takes the verdict from
 * finishOggStream.
 */
#include "conversion/target_check.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conversion/ogg_stream.h"
#include "support/system_error.h"

namespace {

// Closes on every way out.
struct OpenFile {
    // Owned by this object alone: a copy would close it a second time.
    int fd;
    ~OpenFile()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Reads until buffer is full or the file ends; the count read, or -1 with errno.
ssize_t readFully(int fd, uint8_t* buffer, size_t size)
{
    size_t filled = 0;
    while (filled < size) {
        ssize_t count = read(fd, buffer + filled, size - filled);
        if (count < 0 && errno == EINTR) {
            // A signal came before any byte was read; nothing is lost by reading again.
            continue;
        }
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<size_t>(count);
    }
    return static_cast<ssize_t>(filled);
}

// A file shorter than four bytes is compared as far as it goes, so one holding just "Og" still
// goes to the stream check.
bool beginsLikeOgg(const uint8_t* data, size_t size)
{
    return std::memcmp(data, "OggS", std::min<size_t>(size, 4)) == 0;
}

Error faulty(const std::string& path, const std::string& fault)
{
    return Error{"output " + path + " " + fault};
}

} // namespace

MaybeError checkTarget(const std::string& path)
{
    // O_NONBLOCK keeps open from waiting for a writer on a FIFO, so that the type check below gets
    // to refuse it.
    OpenFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        return errno == ENOENT ? faulty(path, "is missing") : systemError("open", path, errno);
    }
    struct stat info {};
    if (fstat(file.fd, &info) != 0) {
        return systemError("fstat", path, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return faulty(path, "is not a regular file");
    }
    if (info.st_size == 0) {
        return faulty(path, "is empty");
    }
    static constexpr size_t chunk = 1 << 16;
    std::vector<uint8_t> buffer(chunk);
    OggStreamCheck stream;
    for (bool first = true;; first = false) {
        ssize_t count = readFully(file.fd, buffer.data(), buffer.size());
        if (count < 0) {
            return systemError("read", path, errno);
        }
        if (first && !beginsLikeOgg(buffer.data(), static_cast<size_t>(count))) {
            return std::nullopt; // Not an Ogg file at all: the encoder's own business.
        }
        feedOggStream(stream, buffer.data(), static_cast<size_t>(count));
        // readFully falls short only at the end of the file. One of exactly 131072 bytes takes a
        // third round, which reads 0 bytes and ends the loop.
        if (static_cast<size_t>(count) < buffer.size() || !stream.fault.empty()) {
            break;
        }
    }
    std::string fault = finishOggStream(stream);
    return fault.empty() ? MaybeError{} : faulty(path, fault);
}
