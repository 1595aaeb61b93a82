#pragma once

#include <cstddef>
#include <cstdint>

// The count bytes at at as an unsigned integer, most significant byte first.
inline uint64_t bigEndian(const uint8_t* at, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value = value << 8 | at[i];
    }
    return value;
}

// The count bytes at at as an unsigned integer, least significant byte first.
inline uint64_t littleEndian(const uint8_t* at, size_t count)
{
    uint64_t value = 0;
    for (size_t i = count; i > 0; --i) {
        value = value << 8 | at[i - 1];
    }
    return value;
}
