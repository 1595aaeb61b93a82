// Pictures in a FLAC file: PICTURE metadata blocks and METADATA_BLOCK_PICTURE comments.

#include "media/embedded_pictures.h"
#include "media/picture_block.h"
#include "support/byte_order.h"

namespace {

// More metadata blocks than any tagger writes.
constexpr int maxBlocks = 256;
constexpr uint8_t commentBlock = 4;
constexpr uint8_t pictureBlockType = 6;

} // namespace

void flacPictures(const MediaFile& file, uint64_t start, PictureChoice& choice)
{
    // A tag may stand before the stream, so offsets count from start rather than from 0.
    uint64_t at = start + 4; // After "fLaC".
    for (int block = 0; block < maxBlocks && !choiceMade(choice); ++block) {
        Bytes header = readBytes(file, at, 4);
        if (header.size() < 4) {
            return;
        }
        // The top bit marks the last block, and the other seven hold the type.
        uint8_t type = header[0] & 0x7f;
        uint64_t length = bigEndian(&header[1], 3);
        // The four header bytes were read, so the subtraction does not wrap. A block said to run
        // past the end stops the walk before its body is read.
        if (length > file.Size - at - 4) {
            return;
        }
        if (type == pictureBlockType) {
            if (std::optional<Picture> picture = parsePictureBlock(readBytes(file, at + 4, length))) {
                uint64_t size = picture->Data.size();
                offerPicture(choice, std::move(*picture), size);
            }
        } else if (type == commentBlock) {
            Bytes body = readBytes(file, at + 4, length);
            if (std::optional<VorbisComments> comments = parseVorbisComments(body.data(), body.size())) {
                commentPictures(*comments, choice);
            }
        }
        // Tested after the body, since the last block may itself hold a picture.
        if ((header[0] & 0x80) != 0) {
            return; // The last metadata block.
        }
        at += 4 + length;
    }
}
