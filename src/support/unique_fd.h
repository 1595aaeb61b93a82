#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <utility>

// The descriptor moved above the standard streams (closing the original): one of those closed
// at our start must not turn into a descriptor that the answer is read from, the progress
// written to, or an encoder's stream is set from.
inline int aboveStandardStreams(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Owns one descriptor and closes it when it goes; -1 owns nothing.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : owned(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : owned(std::exchange(other.owned, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.owned, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return owned; }
    explicit operator bool() const { return owned >= 0; }

    // Gives the descriptor up to a new owner (fdopendir, or a close whose error counts).
    int release() { return std::exchange(owned, -1); }

    void reset(int fd = -1)
    {
        if (owned >= 0) {
            close(owned);
        }
        owned = fd;
    }

private:
    int owned = -1;
};
