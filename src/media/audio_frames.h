#pragma once

// The frame headers of MPEG audio and of AAC in ADTS, which the container sniffer and the length
// reader both read.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "media/bytes.h"

struct MpegFrame {
    uint32_t Bitrate; // Bits per second.
    uint32_t SampleRate;
    uint32_t Samples; // Per frame.
    uint32_t Length;  // In bytes, header included.
    uint32_t SideInfo;
    uint32_t Layout; // Version, layer and rate bits, which every frame of a stream shares.
};

// The MPEG audio frame header at at; free-format and reserved values are none.
std::optional<MpegFrame> mpegFrame(const Bytes& bytes, size_t at);

// A frame at at whose successor follows where its length says, so a stray sync is not taken.
std::optional<MpegFrame> chainedMpegFrame(const Bytes& bytes, size_t at);

struct AdtsFrame {
    uint32_t SampleRate;
    uint32_t Length; // In bytes, header included.
    uint32_t Samples;
    uint32_t RateIndex;
};

std::optional<AdtsFrame> adtsFrame(const Bytes& bytes, size_t at);

// How many consecutive frames of one sample rate begin at at, up to limit.
struct AdtsChain {
    int Frames = 0;
    uint64_t Bytes = 0;
    uint64_t Samples = 0;
    uint32_t SampleRate = 0;
};

AdtsChain adtsChain(const Bytes& bytes, size_t at, int limit);
