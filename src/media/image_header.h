#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "media/bytes.h"

// What a picture block states about its image, read from the image's own header.
struct ImageHeader {
    std::string Mime; // "image/jpeg" or "image/png".
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Depth = 0;   // Bits per pixel.
    uint32_t Colours = 0; // Of the palette, for an indexed PNG; 0 otherwise.
};

// The header of a JPEG (its first SOF marker) or a PNG (IHDR, and PLTE when indexed), told by
// their magic bytes; nothing for any other data or a header cut short.
std::optional<ImageHeader> imageHeader(const Bytes& data);
