#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

// Opens each of the standard streams that is closed on /dev/null, before anything else is
// opened: a closed one would lend its number to the next file, and the progress written to
// standard output would land in a report or an encoder's output. Fails with "open /dev/null: reason".
MaybeError openClosedStandardStreams();

// Notes, once at start, whether standard output and standard error are terminals: from then on
// what goes to a terminal has its control characters escaped (escapeControls), and pipes and
// files get the exact bytes.
void noteTerminalStreams();

// Writes all of message to the file at path, open as fd, going on after partial writes and
// EINTR; fails with "write PATH: reason".
MaybeError writeWhole(int fd, std::string_view message, std::string_view path);

// Writes all size bytes at offset, the same way; errors read "write NAME: reason".
MaybeError writeFullyAt(int fd, uint64_t offset, const void* data, size_t size, const std::string& name);

// Each message goes out in one write, unbuffered, so a line without a newline shows at once
// and lines from different threads never mix.
void writeStdout(std::string_view message);
void writeStderr(std::string_view message);

// A long listing gathered into blocks, each written whole once it is full and the rest by
// flushStdout: a write per line would cost as much as finding the lines.
struct StdoutBuffer {
    std::string Pending;
};
void appendStdout(StdoutBuffer& buffer, std::string_view text);
void flushStdout(StdoutBuffer& buffer);
