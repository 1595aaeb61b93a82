#include "support/interrupt.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

#include "support/unique_fd.h"

namespace {

sigset_t startMask;
int signalFd = -1;

// One pipe per signal count, written once and never read: a pipe that stays readable wakes
// every waiter, however many there are and whenever they start to wait.
int levelRead[2] = {-1, -1};
int levelWrite[2] = {-1, -1};

std::mutex noteLock; // Guards the two counts below and the reading of signalFd.
int firstSignal = 0;
int caught = 0;

bool makeDescriptors(const sigset_t& signals)
{
    for (int i = 0; i < 2; ++i) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            return false;
        }
        levelRead[i] = ends[0];
        levelWrite[i] = ends[1];
    }
    signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    return signalFd >= 0;
}

// Takes every signal waiting for us into the note.
void notePending()
{
    std::lock_guard guard(noteLock);
    signalfd_siginfo info{};
    while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (firstSignal == 0) {
            firstSignal = static_cast<int>(info.ssi_signo);
        }
        if (++caught <= 2) {
            char byte = 0;
            [[maybe_unused]] ssize_t written = write(levelWrite[caught - 1], &byte, 1);
        }
    }
}

} // namespace

void catchInterrupts()
{
    pthread_sigmask(SIG_BLOCK, nullptr, &startMask);
    sigset_t signals;
    sigemptyset(&signals);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        struct sigaction current {};
        if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&signals, signalNumber);
        }
    }
    if (makeDescriptors(signals)) {
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    }
}

sigset_t startSignalMask()
{
    if (signalFd >= 0) {
        return startMask;
    }
    sigset_t current; // Nothing blocked by us.
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    return current;
}

int interruptSignal()
{
    notePending();
    std::lock_guard guard(noteLock);
    return firstSignal;
}

Wakening waitReadable(std::initializer_list<int> fds, int count, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<pollfd> watched{{levelRead[count - 1], POLLIN, 0}, {signalFd, POLLIN, 0}};
    for (int fd : fds) {
        watched.push_back({fd, POLLIN, 0});
    }
    for (;;) {
        int waitMs = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            waitMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        int ready = poll(watched.data(), watched.size(), waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        for (size_t i = 2; i < watched.size(); ++i) {
            if (ready < 0 || watched[i].revents != 0) {
                return {Woken::Ready, watched[i].fd}; // A failed poll would fail again: let the caller's read tell.
            }
        }
        if (watched[0].revents != 0) {
            return {Woken::Interrupted};
        }
        if (watched[1].revents != 0) {
            notePending(); // Then the level pipe tells whether it was the count-th.
            continue;
        }
        if (ready == 0) {
            return {Woken::TimedOut};
        }
    }
}

void endBySignal(int signalNumber)
{
    // Blocked since it was caught: it ends us the moment it is let through.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    std::raise(signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signalNumber);
}
