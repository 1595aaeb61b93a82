#include "support/output.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "support/interrupt.h"
#include "support/system_error.h"
#include "support/terminal.h"

namespace {

constexpr size_t blockSize = 64 * 1024;

bool stdoutIsTerminal = false;
bool stderrIsTerminal = false;

void writeStream(int fd, bool terminal, std::string_view message, std::string_view name)
{
    if (terminal) {
        writeWhole(fd, escapeControls(message), name);
    } else {
        writeWhole(fd, message, name);
    }
}

} // namespace

MaybeError openClosedStandardStreams()
{
    for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // open takes the lowest free number: this one, since those below it are open by now.
        if (open("/dev/null", O_RDWR) < 0) {
            return systemError("open", "/dev/null", errno);
        }
    }
    return std::nullopt;
}

void noteTerminalStreams()
{
    stdoutIsTerminal = isTerminal(STDOUT_FILENO);
    stderrIsTerminal = isTerminal(STDERR_FILENO);
}

MaybeError writeWhole(int fd, std::string_view message, std::string_view path)
{
    while (!message.empty()) {
        ssize_t written = write(fd, message.data(), message.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EPIPE) {
                interruptSignal(); // Its SIGPIPE waits for this thread alone: note it now.
            }
            return systemError("write", path, errno);
        }
        message.remove_prefix(static_cast<size_t>(written));
    }
    return std::nullopt;
}

// A failed write to the standard streams has nowhere left to be reported.
void writeStdout(std::string_view message)
{
    writeStream(STDOUT_FILENO, stdoutIsTerminal, message, "standard output");
}

void writeStderr(std::string_view message)
{
    writeStream(STDERR_FILENO, stderrIsTerminal, message, "standard error");
}

void appendStdout(StdoutBuffer& buffer, std::string_view text)
{
    if (buffer.pending.capacity() < blockSize) {
        buffer.pending.reserve(blockSize);
    }
    buffer.pending.append(text);
    if (buffer.pending.size() >= blockSize) {
        flushStdout(buffer);
    }
}

void flushStdout(StdoutBuffer& buffer)
{
    writeStdout(buffer.pending);
    buffer.pending.clear();
}
