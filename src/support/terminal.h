#pragma once

#include <cstddef>
#include <optional>

// The width in columns of the terminal that fd writes to; none when fd is no terminal or the
// terminal does not tell.
std::optional<size_t> terminalColumns(int fd);
