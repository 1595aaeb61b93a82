/*
 * Decodes MPEG audio and ADTS frame headers out of a byte buffer, keeping nothing between calls.
 * mpegFrame and adtsFrame judge one header by its own bits; chainedMpegFrame and adtsChain then
 * step by the length found there to see whether another header follows. An offset too near the end
 * of the buffer gives nothing, so callers may step past the end freely.
 */
#include "media/audio_frames.h"

#include "support/byte_order.h"

std::optional<MpegFrame> mpegFrame(const Bytes& bytes, size_t at)
{
    if (!has(bytes, at, 4)) {
        return std::nullopt;
    }
    auto header = static_cast<uint32_t>(bigEndian(&bytes[at], 4));
    uint32_t version = header >> 19 & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1.
    uint32_t layer = 4 - (header >> 17 & 3);
    uint32_t bitrateIndex = header >> 12 & 15;
    uint32_t rateIndex = header >> 10 & 3;
    if (header >> 21 != 0x7ff || version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3) {
        return std::nullopt;
    }
    static constexpr uint16_t kilobits[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // 1, layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // 1, layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // 1, layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // 2 and 2.5, layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // 2 and 2.5, layers II, III
    };
    static constexpr uint32_t rates[3] = {44100, 48000, 32000};
    bool one = version == 3;
    bool mono = (header >> 6 & 3) == 3;
    MpegFrame frame{};
    frame.Bitrate = 1000u * kilobits[one ? layer - 1 : layer == 1 ? 3 : 4][bitrateIndex];
    // The lower versions halve and quarter the base rate: 44100 becomes 22050 for version 2 and
    // 11025 for 2.5.
    frame.SampleRate = rates[rateIndex] >> (one ? 0 : version == 2 ? 1 : 2);
    frame.Samples = layer == 1 ? 384 : layer == 3 && !one ? 576 : 1152;
    uint32_t padding = header >> 9 & 1;
    frame.Length = layer == 1 ? (12 * frame.Bitrate / frame.SampleRate + padding) * 4
                              : frame.Samples / 8 * frame.Bitrate / frame.SampleRate + padding;
    frame.SideInfo = one ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // Bit rate and padding stay out of the mask, since they may change from frame to frame within
    // one stream.
    frame.Layout = header & 0xfffe0c00;
    return frame;
}

std::optional<MpegFrame> chainedMpegFrame(const Bytes& bytes, size_t at)
{
    std::optional<MpegFrame> frame = mpegFrame(bytes, at);
    if (!frame) {
        return std::nullopt;
    }
    // Only the four header bytes of the successor need to be in the buffer, but a frame that ends
    // the buffer is refused.
    std::optional<MpegFrame> next = mpegFrame(bytes, at + frame->Length);
    return next && next->Layout == frame->Layout ? frame : std::nullopt;
}

std::optional<AdtsFrame> adtsFrame(const Bytes& bytes, size_t at)
{
    // Twelve bits of sync, then the MPEG version, and a layer that is always 0.
    if (!has(bytes, at, 7) || bytes[at] != 0xff || (bytes[at + 1] & 0xf6) != 0xf0) {
        return std::nullopt;
    }
    static constexpr uint32_t rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                           22050, 16000, 12000, 11025, 8000,  7350};
    uint32_t rateIndex = bytes[at + 2] >> 2 & 15;
    auto length = static_cast<uint32_t>(bigEndian(&bytes[at + 3], 3) >> 5 & 0x1fff);
    // A clear lowest bit means a checksum of two bytes follows the header. Refusing lengths below
    // the header's also keeps adtsChain moving forward.
    uint32_t headerLength = (bytes[at + 1] & 1) != 0 ? 7 : 9;
    if (rateIndex >= 13 || length < headerLength) {
        return std::nullopt;
    }
    return AdtsFrame{rates[rateIndex], length, 1024u * ((bytes[at + 6] & 3) + 1u), rateIndex};
}

AdtsChain adtsChain(const Bytes& bytes, size_t at, int limit)
{
    AdtsChain chain;
    std::optional<AdtsFrame> first = adtsFrame(bytes, at);
    for (std::optional<AdtsFrame> frame = first; frame && chain.Frames < limit; frame = adtsFrame(bytes, at)) {
        // A frame cut off by the end of the buffer is not counted, so the sums cover whole frames
        // only.
        if (frame->RateIndex != first->RateIndex || !has(bytes, at, frame->Length)) {
            break;
        }
        chain.Frames += 1;
        chain.Bytes += frame->Length;
        chain.Samples += frame->Samples;
        chain.SampleRate = frame->SampleRate;
        at += frame->Length;
    }
    return chain;
}
