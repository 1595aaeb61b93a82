#include "support/output.h"

#include <cerrno>
#include <unistd.h>

#include "support/interrupt.h"

namespace {

constexpr size_t blockSize = 64 * 1024;

void writeAll(int fd, std::string_view message)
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
            return; // Nowhere left to report a failed write to.
        }
        message.remove_prefix(static_cast<size_t>(written));
    }
}

} // namespace

void writeStdout(std::string_view message)
{
    writeAll(STDOUT_FILENO, message);
}

void writeStderr(std::string_view message)
{
    writeAll(STDERR_FILENO, message);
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
