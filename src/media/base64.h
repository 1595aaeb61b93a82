#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/bytes.h"

// Base64 with the standard alphabet and "=" padding, as Vorbis comments carry pictures.
std::string base64Encode(const Bytes& data);

// The length of the base64 of bytes bytes.
size_t base64Size(size_t bytes);

// Appends characters from to from + count of the base64 of the size bytes at data: a text made
// piece by piece where it is needed, never whole.
void appendBase64(Bytes& out, const uint8_t* data, size_t size, size_t from, size_t count);

// Nothing unless text is whole base64: groups of four, padding only at the end.
std::optional<Bytes> base64Decode(std::string_view text);
