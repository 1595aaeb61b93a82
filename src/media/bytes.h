#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// What the media readers hold of a file: bytes checked against their length before each use.
using Bytes = std::vector<uint8_t>;

// Whether count bytes from at lie within bytes.
inline bool has(const Bytes& bytes, size_t at, size_t count)
{
    return at <= bytes.size() && bytes.size() - at >= count;
}

inline bool startsWith(const Bytes& bytes, size_t at, std::string_view magic)
{
    return has(bytes, at, magic.size()) && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}
