/*
 * Tells a container from the first bytes of a file and reads the ID3v2 header that may precede it.
 * sniffContainer tries the fixed signatures first and falls back on frame headers, which it
 * accepts only in pairs.
 */
#include "media/container.h"

#include "media/audio_frames.h"
#include "media/ogg_stream.h"

namespace {

constexpr uint8_t id3Footer = 0x10;

constexpr std::string_view asfHeaderGuid{"\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c", 16};

// Box types an MP4 file may begin with.
constexpr std::string_view mp4FirstBoxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide"};

} // namespace

std::optional<uint64_t> syncsafe(const uint8_t* at)
{
    uint64_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        if ((at[i] & 0x80) != 0) {
            return std::nullopt;
        }
        // Seven bits come from each byte: 00 00 02 01 is 2 * 128 + 1 = 257.
        value = value << 7 | at[i];
    }
    return value;
}

std::optional<Id3Header> id3Header(const Bytes& bytes)
{
    if (!startsWith(bytes, 0, "ID3") || !has(bytes, 0, id3HeaderSize)) {
        return std::nullopt;
    }
    std::optional<uint64_t> size = syncsafe(&bytes[6]);
    return size ? std::optional<Id3Header>(Id3Header{bytes[3], bytes[5], *size}) : std::nullopt;
}

uint64_t id3TagSize(const Id3Header& header)
{
    return id3HeaderSize + header.Size + ((header.Flags & id3Footer) != 0 ? 10 : 0);
}

Container sniffContainer(const Bytes& head)
{
    if (id3Header(head)) {
        return Container::Id3;
    }
    if ((startsWith(head, 0, "RIFF") || startsWith(head, 0, "RF64")) && startsWith(head, 8, "WAVE")) {
        return Container::Wav;
    }
    if (startsWith(head, 0, "fLaC")) {
        return Container::Flac;
    }
    if (startsWith(head, 0, oggCapture)) {
        return Container::Ogg;
    }
    if (startsWith(head, 0, asfHeaderGuid)) {
        return Container::Asf;
    }
    for (std::string_view box : mp4FirstBoxes) {
        // The type of an MP4 box comes after its four-byte size.
        if (startsWith(head, 4, box)) {
            return Container::Mp4;
        }
    }
    // An ADTS header cannot pass here, as its layer bits of 0 are a value mpegFrame refuses.
    if (chainedMpegFrame(head, 0)) {
        return Container::Mpeg;
    }
    // Both frames must lie whole within head, so a short head can leave the file Unknown.
    if (adtsChain(head, 0, 2).Frames == 2) {
        return Container::Adts;
    }
    return Container::Unknown;
}
