#include "encoder/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
extern "C" { // glibc 2.36 declares these without C linkage.
#include <sys/pidfd.h>
}

#include "support/interrupt.h"
#include "support/system_error.h"

extern char** environ;

namespace {

std::string signalDescription(int signalNumber)
{
    const char* description = signalNumber < 32 ? sigdescr_np(signalNumber) : nullptr;
    if (description == nullptr) {
        return "signal " + std::to_string(signalNumber);
    }
    return lowerFirstLetter(description);
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int error = 0;

    SpawnSetup()
    {
        error = posix_spawn_file_actions_init(&actions);
        if (int attributesError = posix_spawnattr_init(&attributes); error == 0) {
            error = attributesError;
        }
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The interrupts we take from a signalfd are blocked here, never in the encoder.
    void startMask()
    {
        sigset_t mask = startSignalMask();
        if (error == 0) {
            error = posix_spawnattr_setsigmask(&attributes, &mask);
        }
        if (error == 0) {
            error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        }
    }

    void nullDevice(int fd, int flags)
    {
        if (error == 0) {
            error = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", flags, 0);
        }
    }
};

// How long a stopped child may take to finish before it is killed.
constexpr int stopGraceMs = 5000;

// Passes a caught interrupt on to the child: also when we alone were signalled, the child
// must stop. One that has not ended after the grace time or the next signal is killed.
void stopOnInterrupt(pid_t child)
{
    // A pidfd names this child alone, even once its pid is free for another.
    int pidfd = pidfd_open(child, 0);
    if (pidfd < 0) {
        return; // A kernel without pidfds: the child gets only what its process group gets.
    }
    if (waitReadable(pidfd, 1, -1) == Woken::Interrupted) {
        pidfd_send_signal(pidfd, interruptSignal(), nullptr, 0);
        if (waitReadable(pidfd, 2, stopGraceMs) != Woken::Ready) {
            pidfd_send_signal(pidfd, SIGKILL, nullptr, 0);
        }
    }
    close(pidfd);
}

} // namespace

MaybeError describeExit(int waitStatus)
{
    if (WIFEXITED(waitStatus)) {
        int code = WEXITSTATUS(waitStatus);
        return code == 0 ? MaybeError{} : Error{"exit status " + std::to_string(code)};
    }
    std::string text = "signal: " + signalDescription(WTERMSIG(waitStatus));
    if (WCOREDUMP(waitStatus)) {
        text += " (core dumped)";
    }
    return Error{text};
}

MaybeError runProgram(const std::string& path, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    setup.nullDevice(STDIN_FILENO, O_RDONLY);
    setup.nullDevice(STDOUT_FILENO, O_WRONLY);
    setup.nullDevice(STDERR_FILENO, O_WRONLY);
    // Also what our own parent let us inherit: the encoder gets its three streams only.
    if (setup.error == 0) {
        setup.error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    }
    setup.startMask();
    if (setup.error != 0) {
        return systemError("fork/exec", path, setup.error);
    }
    // posix_spawn, unlike posix_spawnp, never retries a non-executable through the shell.
    pid_t child = 0;
    if (int error = posix_spawn(&child, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)) {
        return systemError("fork/exec", path, error);
    }
    stopOnInterrupt(child);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return systemError("wait", path, errno);
        }
    }
    return describeExit(status);
}
