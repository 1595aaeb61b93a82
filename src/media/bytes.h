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

constexpr std::string_view asfHeaderGuid{"\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c", 16};

// Box types an MP4 file may begin with.
constexpr std::string_view mp4FirstBoxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide"};
