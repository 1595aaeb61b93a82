#pragma once

// The frame headers of MPEG audio and of AAC in ADTS, which the container sniffer and the length
// reader both read.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "media/bytes.h"

struct MpegFrame {
    uint32_t bitrate; // Bits per second.
    uint32_t sampleRate;
    uint32_t samples; // Per frame.
    uint32_t length;  // In bytes, header included.
    uint32_t sideInfo;
    uint32_t layout; // Version, layer and rate bits, which every frame of a stream shares.
};

// The MPEG audio frame header at at; free-format and reserved values are none.
std::optional<MpegFrame> mpegFrame(const Bytes& bytes, size_t at);

// A frame at at whose successor follows where its length says, so a stray sync is not taken.
std::optional<MpegFrame> chainedMpegFrame(const Bytes& bytes, size_t at);

struct AdtsFrame {
    uint32_t sampleRate;
    uint32_t length; // In bytes, header included.
    uint32_t samples;
    uint32_t rateIndex;
};

std::optional<AdtsFrame> adtsFrame(const Bytes& bytes, size_t at);

// How many consecutive frames of one sample rate begin at at, up to limit.
struct AdtsChain {
    int frames = 0;
    uint64_t bytes = 0;
    uint64_t samples = 0;
    uint32_t sampleRate = 0;
};

AdtsChain adtsChain(const Bytes& bytes, size_t at, int limit);
