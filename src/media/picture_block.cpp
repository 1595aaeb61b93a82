/*
 * Converts between a Picture and the bytes of a picture block. Parsing walks the block with one
 * offset that each helper moves past what it read, so the calls must follow the order of the
 * fields. Every length is checked against the bytes left before it is used, and the first that
 * does not fit ends the parse with nothing.
 */
#include "media/picture_block.h"

#include "support/byte_order.h"

namespace {

// Reads a 32-bit field at at, advancing at.
std::optional<uint32_t> field(const Bytes& block, size_t& at)
{
    if (!has(block, at, 4)) {
        return std::nullopt;
    }
    auto value = static_cast<uint32_t>(bigEndian(&block[at], 4));
    at += 4;
    return value;
}

// On success at ends behind the bytes: a length of 9 moves it by 13. On failure it may already be
// past the length, so the caller has to give up.
std::optional<Bytes> lengthPrefixed(const Bytes& block, size_t& at)
{
    std::optional<uint32_t> length = field(block, at);
    if (!length || !has(block, at, *length)) {
        return std::nullopt;
    }
    Bytes bytes(block.begin() + static_cast<ptrdiff_t>(at), block.begin() + static_cast<ptrdiff_t>(at + *length));
    at += *length;
    return bytes;
}

void appendField(Bytes& block, uint64_t value)
{
    // Highest byte first; bits above the low 32 are dropped.
    for (int shift = 24; shift >= 0; shift -= 8) {
        block.push_back(static_cast<uint8_t>(value >> shift));
    }
}

template <typename Sequence> void appendLengthPrefixed(Bytes& block, const Sequence& bytes)
{
    appendField(block, bytes.size());
    block.insert(block.end(), bytes.begin(), bytes.end());
}

} // namespace

std::optional<Picture> parsePictureBlock(Bytes block)
{
    size_t at = 0;
    Picture picture;
    std::optional<uint32_t> type = field(block, at);
    std::optional<Bytes> mime = type ? lengthPrefixed(block, at) : std::nullopt;
    std::optional<Bytes> description = mime ? lengthPrefixed(block, at) : std::nullopt;
    // These 16 bytes are the four numbers below, which is why their fields are dereferenced
    // unchecked.
    if (!description || !has(block, at, 16)) {
        return std::nullopt;
    }
    picture.Type = *type;
    picture.Mime.assign(mime->begin(), mime->end());
    picture.Description.assign(description->begin(), description->end());
    picture.Width = *field(block, at);
    picture.Height = *field(block, at);
    picture.Depth = *field(block, at);
    picture.Colours = *field(block, at);
    std::optional<uint32_t> length = field(block, at);
    if (!length || !has(block, at, *length)) {
        return std::nullopt;
    }
    // The data stays where it is read: a picture is not copied to be parsed.
    block.erase(block.begin(), block.begin() + static_cast<ptrdiff_t>(at));
    // Cuts off whatever follows the data. The length was checked above, so this never grows the
    // block.
    block.resize(*length);
    picture.Data = std::move(block);
    return picture;
}

// All that precedes the data, ending with the data's length, so the data must follow directly.
// With the MIME type "image/png" and no description it is 41 bytes: 32 of fields and 9 of text.
Bytes pictureBlockHead(const Picture& picture)
{
    Bytes block;
    appendField(block, picture.Type);
    appendLengthPrefixed(block, picture.Mime);
    appendLengthPrefixed(block, picture.Description);
    for (uint32_t value : {picture.Width, picture.Height, picture.Depth, picture.Colours}) {
        appendField(block, value);
    }
    appendField(block, picture.Data.size());
    return block;
}

Bytes pictureBlock(const Picture& picture)
{
    Bytes block = pictureBlockHead(picture);
    block.insert(block.end(), picture.Data.begin(), picture.Data.end());
    return block;
}
