#pragma once

#include <optional>

#include "media/bytes.h"
#include "media/picture_value.h"

// The body of a FLAC PICTURE metadata block: type, MIME type, description, width, height,
// depth, colours and data, each behind its 32-bit big-endian length or as one.

// Nothing when a length claims more than the block holds.
std::optional<Picture> parsePictureBlock(const Bytes& block);

Bytes pictureBlock(const Picture& picture);
