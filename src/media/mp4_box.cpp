/*
 * Turns a box's raw size field into a checked extent that is never smaller than its own header.
 */
#include "media/mp4_box.h"

#include "support/byte_order.h"

std::optional<BoxHeader> boxHeader(const Bytes& header, uint64_t at, uint64_t end)
{
    if (!has(header, 0, 8) || at > end) {
        return std::nullopt;
    }
    uint64_t size = bigEndian(&header[0], 4);
    uint64_t headerSize = 8;
    if (size == 1 && has(header, 8, 8)) {
        size = bigEndian(&header[8], 8);
        headerSize = 16;
    } else if (size == 0) {
        size = end - at; // To the end.
    }
    // A size of 1 without its 64-bit field also fails here, as 1 < 8.
    if (size < headerSize || size > end - at) {
        return std::nullopt;
    }
    return BoxHeader{headerSize, size};
}
