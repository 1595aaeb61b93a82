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
#include "support/process_id.h"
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

// ThreadSanitizer cannot follow a clone that shares our memory: its builds fork instead.
#if defined(__SANITIZE_THREAD__)
#define KALVON_SPAWN_BY_FORK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KALVON_SPAWN_BY_FORK 1
#endif
#endif

// What the child needs between clone and exec. It shares our memory until then, so it makes
// system calls only, and why exec failed comes back in execError: the parent runs again only
// once the child has exec'd or exited. A forked child writes it into failure instead, a pipe
// closed on a successful exec.
struct ChildSetup {
    const char* Path;
    char** Argv;
    int NullDevice;
    int Errors;
    int Failure; // -1 where the child shares our memory.
    pid_t Parent;
    sigset_t Mask;
    int ExecError = 0;
};

[[noreturn]] void failChild(ChildSetup& setup)
{
    setup.ExecError = errno;
    if (setup.Failure >= 0) {
        [[maybe_unused]] ssize_t written = write(setup.Failure, &setup.ExecError, sizeof setup.ExecError);
    }
    _exit(127);
}

int startChild(void* argument)
{
    auto* setup = static_cast<ChildSetup*>(argument);
    // Killed with us, whatever kills us; the check closes the race with a parent already gone.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != setup->Parent) {
        _exit(127);
    }
    // The three streams are open from our start on, so every descriptor here lies above them and
    // none is overwritten before it is moved.
    if (dup2(setup->NullDevice, STDIN_FILENO) < 0 || dup2(setup->NullDevice, STDOUT_FILENO) < 0 ||
        dup2(setup->Errors, STDERR_FILENO) < 0) {
        failChild(*setup);
    }
    // Also what our own parent let us inherit: the encoder gets its three streams only.
    if (setup->Failure < 0) {
        close_range(STDERR_FILENO + 1, ~0U, 0);
    } else {
        close_range(STDERR_FILENO + 1, static_cast<unsigned>(setup->Failure - 1), 0);
        close_range(static_cast<unsigned>(setup->Failure + 1), ~0U, 0);
    }
    sigprocmask(SIG_SETMASK, &setup->Mask, nullptr);
    execve(setup->Path, setup->Argv, environ);
    failChild(*setup);
}

// clone with CLONE_VFORK, as posix_spawn does it, but with the parent-death signal set in the
// child, which posix_spawn cannot do. Every signal stays blocked until the child sets its own
// mask, so that no handler runs on the borrowed stack.
pid_t startProcess(ChildSetup& setup)
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
#ifdef KALVON_SPAWN_BY_FORK
    pid_t child = fork();
    if (child == 0) {
        startChild(&setup);
    }
#else
    // Ours while we wait for the child's exec: nothing to allocate or clear for each start.
    alignas(16) char stack[64 * 1024];
    pid_t child = clone(startChild, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
#endif
    int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = cloneError;
    return child;
}

// The exec error of a child that ended before exec, after reaping it.
Error execFailure(pid_t child, const char* path, int execError)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return systemError("fork/exec", path, execError);
}

#ifdef KALVON_SPAWN_BY_FORK
Result<pid_t> spawn(ChildSetup setup)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return systemError("fork/exec", setup.Path, errno);
    }
    UniqueFd failureRead(ends[0]);
    UniqueFd failureWrite(ends[1]);
    setup.Failure = failureWrite.get();
    pid_t child = startProcess(setup);
    if (child < 0) {
        return systemError("fork/exec", setup.Path, errno);
    }
    failureWrite.reset();
    int execError = 0;
    ssize_t got = 0;
    while ((got = read(failureRead.get(), &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof execError)) {
        return execFailure(child, setup.Path, execError);
    }
    return child;
}
#else
Result<pid_t> spawn(ChildSetup setup)
{
    pid_t child = startProcess(setup);
    if (child < 0) {
        return systemError("fork/exec", setup.Path, errno);
    }
    if (setup.ExecError != 0) {
        return execFailure(child, setup.Path, setup.ExecError);
    }
    return child;
}
#endif

struct NullDevice {
    UniqueFd Fd;
    int OpenError = 0;
};

// Opened once: every encoder reads and writes the same null device.
const NullDevice& sharedNullDevice()
{
    static const NullDevice device = [] {
        NullDevice opened{UniqueFd(open("/dev/null", O_RDWR | O_CLOEXEC))};
        opened.OpenError = opened.Fd ? 0 : errno;
        return opened;
    }();
    return device;
}

// How long a stopped child may take to finish before it is killed.
constexpr std::chrono::milliseconds stopGrace{5000};

// Hands what the child writes on to errors until it ends, and stops it with SIGTERM at a caught
// interrupt, also when we alone were signalled. SIGTERM whatever we caught: ffmpeg ignores
// SIGPIPE, and SIGHUP kills it before it has closed its file. One that has not ended after the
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
        if (woken.How == Woken::Ready && woken.Fd == output) {
            ssize_t got = read(output, buffer, sizeof buffer);
            if (got > 0) {
                errors(std::string_view(buffer, static_cast<size_t>(got)));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                output = -1;
                if (!pidfd) {
                    return;
                }
            }
        } else if (woken.How == Woken::Ready) {
            return; // Ended; what it wrote last is read before this, Ready taking the first.
        } else if (count == 1 && woken.How == Woken::Interrupted) {
            pidfd_send_signal(pidfd.get(), SIGTERM, nullptr, 0);
            count = 2;
            killAt = std::chrono::steady_clock::now() + stopGrace;
        } else if (killAt != std::chrono::steady_clock::time_point::max()) {
            pidfd_send_signal(pidfd.get(), SIGKILL, nullptr, 0);
            killAt = std::chrono::steady_clock::time_point::max();
        }
    }
}

} // namespace

ProgramEnd runProgram(const std::string& path, const std::vector<std::string>& arguments, const OutputSink& errors)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const NullDevice& nullDevice = sharedNullDevice();
    if (!nullDevice.Fd) {
        return {systemError("fork/exec", path, nullDevice.OpenError)};
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return {systemError("fork/exec", path, errno)};
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);

    Result<pid_t> child =
        spawn({path.c_str(), argv.data(), nullDevice.Fd.get(), writeEnd.get(), -1, ownProcessId(), startSignalMask()});
    writeEnd.reset();
    if (child.error()) {
        return {child.error()};
    }
    followChild(child.value(), readEnd.get(), errors);
    int status = 0;
    while (waitpid(child.value(), &status, 0) < 0) {
        if (errno != EINTR) {
            return {systemError("wait", path, errno), true};
        }
    }
    return {describeExit(status), true};
}
