#pragma once

#include <cstdint>
#include <optional>

#include "media/bytes.h"

// Where an MP4 box's header ends and how long the whole box is.
struct BoxHeader {
    uint64_t HeaderSize;
    uint64_t Size;
};

// The box whose first (up to 16) bytes are header, at offset at of a parent that ends at end: a
// 64-bit size where the 32-bit one is 1, to the end where it is 0. Nothing when its size does
// not fit between at and end.
std::optional<BoxHeader> boxHeader(const Bytes& header, uint64_t at, uint64_t end);
