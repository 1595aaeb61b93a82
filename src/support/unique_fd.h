#pragma once

#include <unistd.h>
#include <utility>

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
