#pragma once

// What a file's first bytes say it is, and the ID3v2 tags that may stand before its container:
// one reading of them for the length and the picture readers.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "media/bytes.h"

enum class Container : uint8_t { Unknown, Id3, Wav, Flac, Ogg, Mp4, Asf, Mpeg, Adts };

// What the bytes at the start say they are, whatever the file is named: Id3 for an ID3v2 tag,
// which some writers put before any container.
Container sniffContainer(const Bytes& head);

constexpr size_t id3HeaderSize = 10;

struct Id3Header {
    uint8_t Version; // Of ID3v2: 3 for 2.3, 4 for 2.4.
    uint8_t Flags;
    uint64_t Size; // After the header, footer excluded.
};

// The tag header at the start of bytes, of any version; nothing unless it is one.
std::optional<Id3Header> id3Header(const Bytes& bytes);

// The bytes the tag takes in all, header and footer included.
uint64_t id3TagSize(const Id3Header& header);

// The 28 bits of the four bytes at at, each of which keeps its top bit clear; nothing when one
// does not.
std::optional<uint64_t> syncsafe(const uint8_t* at);
