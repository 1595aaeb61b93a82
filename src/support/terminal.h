#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The width in columns of the terminal that fd writes to; none when fd is no terminal or the
// terminal does not tell.
std::optional<size_t> terminalColumns(int fd);

// Whether fd is a terminal.
bool isTerminal(int fd);

// Text as a terminal is to show it: each control character written as \x and its two hex
// digits (ESC as \x1b), as ls shows names, so that a file name or an encoder's message cannot
// clear the screen or retitle the window. The line end, the carriage return and the tab, which
// lay out our own lines, stand; so does every printable character. A C1 control (U+0080 to
// U+009F, or such a byte outside a UTF-8 sequence) is written byte by byte.
std::string escapeControls(std::string_view text);
