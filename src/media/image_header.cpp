#include "media/image_header.h"

#include "support/byte_order.h"

namespace {

// Markers skipped on the way to a frame header before giving up.
constexpr int maxJpegSegments = 256;
constexpr int maxPngChunks = 64;

bool isStartOfFrame(uint8_t marker)
{
    // C0 to CF, less DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

std::optional<ImageHeader> jpegHeader(const Bytes& data)
{
    size_t at = 2;
    for (int segment = 0; segment < maxJpegSegments && has(data, at, 4); ++segment) {
        if (data[at] != 0xff) {
            return std::nullopt;
        }
        uint8_t marker = data[at + 1];
        if (marker == 0xff) {
            at += 1; // Fill bytes before a marker.
            continue;
        }
        size_t length = bigEndian(&data[at + 2], 2);
        if (length < 2) {
            return std::nullopt;
        }
        if (isStartOfFrame(marker)) {
            if (length < 8 || !has(data, at + 4, 6)) {
                return std::nullopt;
            }
            ImageHeader header{"image/jpeg", static_cast<uint32_t>(bigEndian(&data[at + 7], 2)),
                               static_cast<uint32_t>(bigEndian(&data[at + 5], 2)), 0u, 0u};
            header.Depth = uint32_t{data[at + 4]} * data[at + 9]; // Precision times components.
            return header;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

uint32_t pngChannels(uint8_t colourType)
{
    switch (colourType) {
    case 0: return 1; // Grey.
    case 2: return 3; // RGB.
    case 3: return 1; // Palette indices.
    case 4: return 2; // Grey and alpha.
    case 6: return 4; // RGB and alpha.
    default: return 0;
    }
}

// The palette's entries, found after IHDR.
uint32_t pngPaletteColours(const Bytes& data)
{
    size_t at = 8;
    for (int chunk = 0; chunk < maxPngChunks && has(data, at, 8); ++chunk) {
        uint64_t length = bigEndian(&data[at], 4);
        if (startsWith(data, at + 4, "PLTE")) {
            return static_cast<uint32_t>(length / 3);
        }
        if (startsWith(data, at + 4, "IDAT") || length > data.size() - at - 8) {
            return 0;
        }
        at += 12 + length;
    }
    return 0;
}

std::optional<ImageHeader> pngHeader(const Bytes& data)
{
    if (!startsWith(data, 12, "IHDR") || !has(data, 16, 13)) {
        return std::nullopt;
    }
    uint32_t channels = pngChannels(data[25]);
    if (channels == 0) {
        return std::nullopt;
    }
    ImageHeader header{"image/png", static_cast<uint32_t>(bigEndian(&data[16], 4)),
                       static_cast<uint32_t>(bigEndian(&data[20], 4)), 0u, 0u};
    bool indexed = data[25] == 3;
    // An indexed picture's pixels are palette entries of eight bits per channel.
    header.Depth = indexed ? 24 : uint32_t{data[24]} * channels;
    header.Colours = indexed ? pngPaletteColours(data) : 0;
    return header;
}

} // namespace

std::optional<ImageHeader> imageHeader(const Bytes& data)
{
    if (startsWith(data, 0, "\xff\xd8\xff")) {
        return jpegHeader(data);
    }
    if (startsWith(data, 0, "\x89PNG\r\n\x1a\n")) {
        return pngHeader(data);
    }
    return std::nullopt;
}
