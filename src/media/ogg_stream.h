#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

// Every page begins with the capture pattern, then a version byte: 0, the only version there is.
constexpr std::string_view oggCapture = "OggS";

// A page's fixed header, before its segment table: where its fields lie, and the flags.
constexpr size_t oggHeaderSize = 27;
constexpr size_t oggVersionAt = 4;
constexpr size_t oggFlagsAt = 5;
constexpr size_t oggGranuleAt = 6;   // 8 bytes, little-endian, as are the fields after it.
constexpr size_t oggSerialAt = 14;   // 4 bytes.
constexpr size_t oggSequenceAt = 18; // 4 bytes.
constexpr size_t oggChecksumAt = 22; // 4 bytes.
constexpr size_t oggSegmentsAt = 26; // The number of entries of the segment table that follows.
constexpr uint8_t oggContinuedPacket = 0x01;
constexpr uint8_t oggBeginsStream = 0x02;
constexpr uint8_t oggEndsStream = 0x04;
// The granule position of a page on which no packet ends.
constexpr uint64_t oggNoGranule = ~uint64_t{0};

struct OggPageHeader {
    uint8_t Flags = 0;
    uint64_t Granule = 0;
    uint32_t Serial = 0;
    uint32_t Sequence = 0;
    uint8_t Segments = 0;
};

// Whether the available bytes at data, of which more may follow, can begin a page: the capture
// pattern and version 0, as far as they reach.
bool mayBeginOggPage(const uint8_t* data, size_t available);

// The fields of the oggHeaderSize bytes at data, which mayBeginOggPage accepted.
OggPageHeader readOggPageHeader(const uint8_t* data);

// A page found among bytes read from a file: where it begins among them, its size and its header.
struct OggPagePlace {
    size_t At = 0;
    size_t Size = 0;
    OggPageHeader Header;
};

// The last page whole within bytes, with a checksum that matches, that accept takes: looked for
// from the end back among a few capture patterns only, so junk full of "OggS" stays cheap.
std::optional<OggPagePlace> lastOggPage(const std::vector<uint8_t>& bytes,
                                        const std::function<bool(const OggPageHeader&)>& accept);

// Follows bytes that claim to be one Ogg stream, page by page, as they arrive: the pages must
// follow each other from the first byte to the last, each whole with a valid checksum, all of
// one serial number in sequence, from a beginning-of-stream page to an end-of-stream page.
struct OggStreamCheck {
    std::vector<uint8_t> Pending; // The start of a page whose end has not arrived yet.
    uint64_t Offset = 0;          // Of pending's first byte in the stream.
    uint64_t Pages = 0;
    uint32_t Serial = 0;
    uint32_t Sequence = 0;
    bool Ended = false;                  // The end-of-stream page went by.
    uint64_t LastGranule = 0;            // Of the last page that stated one.
    std::optional<uint16_t> OpusPreSkip; // When the first packet is an Opus header.
    MaybeError Fault;                    // The first thing found wrong, as "is ..." or "has ..."; none while sound.
};

// Takes the next bytes of the stream; once a fault is found the rest is ignored.
void feedOggStream(OggStreamCheck& check, const uint8_t* data, size_t size);

// What is wrong with the stream as a whole, now that it has ended ("is ..." or "has ..."); none
// when it is one complete stream.
MaybeError finishOggStream(const OggStreamCheck& check);

// The size of the page that begins at data (header, segment table and body), or 0 while fewer
// bytes are available than it takes to know it.
size_t oggPageSize(const uint8_t* data, size_t available);

// Whether the whole page of size bytes at page carries its own checksum.
bool oggPageChecksumMatches(const uint8_t* page, size_t size);

// The audio in a complete Opus stream, in seconds: its last granule position less its
// header's pre-skip, at 48 kHz; nothing when its first packet is not an Opus header.
std::optional<double> opusStreamSeconds(const OggStreamCheck& check);

// Ogg's CRC-32: polynomial 0x04c11db7, initial value 0, not reflected.
uint32_t oggChecksum(uint32_t crc, const uint8_t* data, size_t size);
