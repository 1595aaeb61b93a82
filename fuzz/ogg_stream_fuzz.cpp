// The Ogg stream check on arbitrary bytes: its checksum matches a bit-at-a-time one, the
// verdict does not depend on how the bytes arrive, and a stream it accepts really is one
// whole stream of pages.

#include "media/ogg_stream.h"

#include "fuzz_support.h"

namespace {

uint32_t bitwiseChecksum(const uint8_t* data, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t{data[i]} << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
    }
    return crc;
}

std::string verdict(const uint8_t* data, size_t size, size_t split)
{
    OggStreamCheck check;
    feedOggStream(check, data, split);
    feedOggStream(check, data + split, size - split);
    MaybeError fault = finishOggStream(check);
    return fault ? fault->Text : "";
}

// Walks an accepted stream again by the header's lengths: pages tile it exactly, the first
// begins and the last ends the stream.
bool tilesIntoPages(const uint8_t* data, size_t size)
{
    size_t at = 0;
    uint8_t flags = 0;
    for (bool first = true; at < size; first = false) {
        if (size - at < 27 || size - at < 27u + data[at + 26]) {
            return false;
        }
        size_t length = 27 + data[at + 26];
        for (size_t i = 0; i < data[at + 26]; ++i) {
            length += data[at + 27 + i];
        }
        flags = data[at + 5];
        if (length > size - at || first != ((flags & 0x02) != 0)) {
            return false;
        }
        at += length;
    }
    return at == size && (flags & 0x04) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    require(oggChecksum(0, data, size) == bitwiseChecksum(data, size), "the checksum is Ogg's CRC-32");
    std::string whole = verdict(data, size, size);
    size_t split = size == 0 ? 0 : data[0] % (size + 1);
    require(verdict(data, size, split) == whole, "the verdict does not depend on how the bytes arrive");
    if (whole.empty()) {
        require(tilesIntoPages(data, size), "an accepted stream tiles into pages");
    }
    return 0;
}
