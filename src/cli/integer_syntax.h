#pragma once

#include <cstdint>
#include <string_view>

// The command line's integer syntax: optional sign, then decimal, 0x/0o/0b-prefixed or
// leading-0 octal digits, single underscores between digits.
struct IntegerValue {
    int64_t value = 0;
    const char* error = nullptr; // "parse error" or "value out of range"; null when valid.
};

IntegerValue parseInteger(std::string_view text);
