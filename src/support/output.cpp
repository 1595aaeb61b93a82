#include "support/output.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "support/interrupt.h"
#include "support/system_error.h"
#include "support/terminal.h"

namespace {

constexpr size_t blockSize = 64 * 1024;

// The one write loop: at offset when one is given, else where the file stands.
MaybeError writeAll(int fd, std::optional<uint64_t> offset, std::string_view bytes, std::string_view name)
{
    while (!bytes.empty()) {
        ssize_t written = offset ? pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(*offset))
                                 : write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EPIPE) {
                interruptSignal(); // Its SIGPIPE waits for this thread alone: note it now.
            }
            return systemError("write", name, errno);
        }
        bytes.remove_prefix(static_cast<size_t>(written));
        if (offset) {
            *offset += static_cast<uint64_t>(written);
        }
    }
    return std::nullopt;
}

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
    return writeAll(fd, std::nullopt, message, path);
}

MaybeError writeFullyAt(int fd, uint64_t offset, const void* data, size_t size, const std::string& name)
{
    return writeAll(fd, offset, {static_cast<const char*>(data), size}, name);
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
    if (buffer.Pending.capacity() < blockSize) {
        buffer.Pending.reserve(blockSize);
    }
    buffer.Pending.append(text);
    if (buffer.Pending.size() >= blockSize) {
        flushStdout(buffer);
    }
}

void flushStdout(StdoutBuffer& buffer)
{
    writeStdout(buffer.Pending);
    buffer.Pending.clear();
}
