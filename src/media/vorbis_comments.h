#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/bytes.h"

// A Vorbis comment list, as Vorbis, Opus and FLAC carry their tags: a vendor text, then
// "KEY=value" texts, each behind its 32-bit little-endian length.
struct VorbisComments {
    std::string Vendor;
    std::vector<std::string> Comments;
    Bytes Rest; // What followed the list in its packet, kept as it is (Opus allows data there).
};

// The list at the start of size bytes at data; nothing when a length claims more than is there.
std::optional<VorbisComments> parseVorbisComments(const uint8_t* data, size_t size);

// The list laid out again, Rest after it.
Bytes serializeVorbisComments(const VorbisComments& comments);

// Whether comment is "KEY=..." with key's letters in any case, as the keys are compared.
bool commentHasKey(std::string_view comment, std::string_view key);

// Whether comment's key begins with prefix, its letters in any case.
bool commentKeyBeginsWith(std::string_view comment, std::string_view prefix);
