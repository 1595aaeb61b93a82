#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "media/bytes.h"

// Base64 with the standard alphabet and "=" padding, as Vorbis comments carry pictures.
std::string base64Encode(const Bytes& data);

// Nothing unless text is whole base64: groups of four, padding only at the end.
std::optional<Bytes> base64Decode(std::string_view text);
