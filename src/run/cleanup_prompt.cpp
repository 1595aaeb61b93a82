#include "run/cleanup_prompt.h"

#include <cctype>
#include <cerrno>
#include <optional>
#include <unistd.h>

#include "support/file_ops.h"
#include "support/interrupt.h"
#include "support/output.h"

namespace {

std::optional<char> readByte(int fd)
{
    char byte;
    for (;;) {
        if (waitReadable(fd, 1, -1) == Woken::Interrupted) {
            return std::nullopt;
        }
        ssize_t count = read(fd, &byte, 1);
        if (count == 1) {
            return byte;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return std::nullopt;
    }
}

bool isBlank(char c)
{
    return c != '\n' && std::isspace(static_cast<unsigned char>(c));
}

} // namespace

std::string readAnswer(int fd)
{
    std::optional<char> c = readByte(fd);
    while (c && isBlank(*c)) {
        c = readByte(fd);
    }
    std::string word;
    while (c && *c != '\n' && !isBlank(*c)) {
        word += *c;
        c = readByte(fd);
    }
    // Finish the line when only blanks are left on it; stop at the first other character.
    while (c && isBlank(*c)) {
        c = readByte(fd);
    }
    return word;
}

void promptCleanup(const std::vector<AudioFile>& files)
{
    writeStdout("\nDelete original files? (y/N): ");
    std::string answer = readAnswer(STDIN_FILENO);
    if (interruptSignal() != 0) {
        writeStdout("\n"); // The question's line, left open.
        return;
    }
    if (answer != "y" && answer != "Y") {
        return;
    }
    writeStdout("Deleting original files...\n");
    size_t deleted = 0;
    for (const AudioFile& file : files) {
        if (interruptSignal() != 0) {
            break;
        }
        if (MaybeError error = removeEntry(file.Path)) {
            writeStdout("Warning: failed to delete " + file.Path + ": " + error->text + "\n");
        } else {
            ++deleted;
        }
    }
    writeStdout("Deleted " + std::to_string(deleted) + " files\n");
}
