#pragma once

#include <cstdint>
#include <string>

#include "media/bytes.h"

// A picture as a FLAC picture block states it; Opus carries the same block in a comment.
struct Picture {
    uint32_t Type = 0; // ID3's picture types: 3 is the front cover.
    std::string Mime;
    std::string Description; // UTF-8.
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Depth = 0;   // Bits per pixel.
    uint32_t Colours = 0; // Of the palette, for an indexed picture; 0 otherwise.
    Bytes Data;
};

constexpr uint32_t frontCoverType = 3;

// Larger pictures are left out: players choke on them, and they would multiply a target's size.
constexpr uint64_t maxPictureBytes = 16 * 1024 * 1024;
