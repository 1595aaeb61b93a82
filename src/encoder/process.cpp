#include "encoder/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
extern "C" { // glibc 2.36 declares these without C linkage.
#include <sys/pidfd.h>
}

#include "support/interrupt.h"
#include "support/result.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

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

// How a process that did not exit 0 ended, from waitpid's status; empty for exit status 0.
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

// What the child needs between clone and exec. It shares our memory until then, so it makes
// system calls only, and leaves why exec failed in execError.
struct ChildSetup {
    const char* path;
    char** argv;
    int nullDevice;
    int errors;
    pid_t parent;
    sigset_t mask;
    int execError = 0;
};

// dup2 onto itself would keep close-on-exec set.
int moveTo(int fd, int target)
{
    return fd == target ? fcntl(fd, F_SETFD, 0) : dup2(fd, target);
}

int startChild(void* argument)
{
    auto* setup = static_cast<ChildSetup*>(argument);
    // Killed with us, whatever kills us; the check closes the race with a parent already gone.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != setup->parent) {
        _exit(127);
    }
    if (moveTo(setup->nullDevice, STDIN_FILENO) < 0 || moveTo(setup->nullDevice, STDOUT_FILENO) < 0 ||
        moveTo(setup->errors, STDERR_FILENO) < 0) {
        setup->execError = errno;
        _exit(127);
    }
    // Also what our own parent let us inherit: the encoder gets its three streams only.
    close_range(STDERR_FILENO + 1, ~0U, 0);
    sigprocmask(SIG_SETMASK, &setup->mask, nullptr);
    execve(setup->path, setup->argv, environ);
    setup->execError = errno;
    _exit(127);
}

// clone with CLONE_VFORK, as posix_spawn does it, but with the parent-death signal set in the
// child, which posix_spawn cannot do. Every signal stays blocked until the child sets its own
// mask, so that no handler runs on the borrowed stack.
Result<pid_t> spawn(ChildSetup& setup)
{
    constexpr size_t stackSize = 64 * 1024;
    std::vector<char> stack(stackSize);
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_t child = clone(startChild, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (child < 0) {
        return {0, systemError("fork/exec", setup.path, cloneError)};
    }
    if (setup.execError != 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return {0, systemError("fork/exec", setup.path, setup.execError)};
    }
    return {child, std::nullopt};
}

// How long a stopped child may take to finish before it is killed.
constexpr std::chrono::milliseconds stopGrace{5000};

// Hands what the child writes on to errors until it ends, and passes a caught interrupt on to
// it: also when we alone were signalled, the child must stop. One that has not ended after the
// grace time or the next signal is killed.
void followChild(pid_t child, int errorsFd, const OutputSink& errors)
{
    // A pidfd names this child alone, even once its pid is free for another. Without one the
    // child gets only what its process group gets, and its end shows as the end of its output.
    UniqueFd pidfd(pidfd_open(child, 0));
    int output = errorsFd;
    int count = 1;
    auto killAt = std::chrono::steady_clock::time_point::max();
    char buffer[4096];
    for (;;) {
        int waitMs = -1;
        if (killAt != std::chrono::steady_clock::time_point::max()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(killAt - std::chrono::steady_clock::now());
            waitMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        Wakening woken = waitReadable({output, pidfd.get()}, count, waitMs);
        if (woken.how == Woken::Ready && woken.fd == output) {
            ssize_t got = read(output, buffer, sizeof buffer);
            if (got > 0) {
                errors(std::string_view(buffer, static_cast<size_t>(got)));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                output = -1;
                if (!pidfd) {
                    return;
                }
            }
        } else if (woken.how == Woken::Ready) {
            return; // Ended; what it wrote last is read before this, Ready taking the first.
        } else if (count == 1 && woken.how == Woken::Interrupted) {
            pidfd_send_signal(pidfd.get(), interruptSignal(), nullptr, 0);
            count = 2;
            killAt = std::chrono::steady_clock::now() + stopGrace;
        } else if (killAt != std::chrono::steady_clock::time_point::max()) {
            pidfd_send_signal(pidfd.get(), SIGKILL, nullptr, 0);
            killAt = std::chrono::steady_clock::time_point::max();
        }
    }
}

} // namespace

MaybeError runProgram(const std::string& path, const std::vector<std::string>& arguments, const OutputSink& errors)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    UniqueFd nullDevice(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nullDevice) {
        return systemError("fork/exec", path, errno);
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return systemError("fork/exec", path, errno);
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);

    ChildSetup setup{path.c_str(), argv.data(), nullDevice.get(), writeEnd.get(), getpid(), startSignalMask()};
    Result<pid_t> child = spawn(setup);
    writeEnd.reset();
    if (child.error) {
        return child.error;
    }
    followChild(child.value, readEnd.get(), errors);
    int status = 0;
    while (waitpid(child.value, &status, 0) < 0) {
        if (errno != EINTR) {
            return systemError("wait", path, errno);
        }
    }
    return describeExit(status);
}
