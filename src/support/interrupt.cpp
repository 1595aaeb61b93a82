#include "support/interrupt.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

std::atomic<int> firstSignal{0};
std::atomic<int> caught{0};

// One pipe per signal count, written once and never read: a pipe that stays readable wakes
// every waiter, however many there are and whenever they start to wait.
int wakeRead[2] = {-1, -1};
int wakeWrite[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

void noteSignal(int signalNumber)
{
    int savedErrno = errno;
    int expected = 0;
    firstSignal.compare_exchange_strong(expected, signalNumber);
    int count = ++caught;
    if (count <= 2) {
        char byte = 0;
        [[maybe_unused]] ssize_t written = write(wakeWrite[count - 1], &byte, 1);
    }
    errno = savedErrno;
}

// Kept above the standard streams: one of those closed at our start must not turn into a
// wake pipe that the answer is read from or the progress written to.
int aboveStandardStreams(int fd)
{
    if (fd > STDERR_FILENO) {
        return fd;
    }
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

bool makeWakePipes()
{
    for (int i = 0; i < 2; ++i) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            return false;
        }
        wakeRead[i] = aboveStandardStreams(ends[0]);
        wakeWrite[i] = aboveStandardStreams(ends[1]);
        if (wakeRead[i] < 0 || wakeWrite[i] < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

void catchInterrupts()
{
    if (!makeWakePipes()) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &action, nullptr);
        }
    }
}

int interruptSignal()
{
    return firstSignal.load();
}

Woken waitReadable(int fd, int count, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd watched[2] = {{fd, POLLIN, 0}, {wakeRead[count - 1], POLLIN, 0}};
    for (;;) {
        int waitMs = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            waitMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        int ready = poll(watched, 2, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || watched[0].revents != 0) {
            return Woken::Ready; // A failed poll would fail again: let the caller's read tell.
        }
        if (watched[1].revents != 0) {
            return Woken::Interrupted;
        }
        if (ready == 0) {
            return Woken::TimedOut;
        }
    }
}
