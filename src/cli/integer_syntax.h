#pragma once

#include <cstdint>
#include <string_view>

#include "support/result.h"

// The command line's integer syntax: optional sign, then decimal, 0x/0o/0b-prefixed or
// leading-0 octal digits, single underscores between digits.
// Fails with "parse error" or "value out of range".
Result<int64_t> parseInteger(std::string_view text);
