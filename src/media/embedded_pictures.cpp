/*
 * Decides which embedded picture to keep as the container readers offer them one by one.
 * offerPicture keeps the first usable picture and the first usable front cover in the shared
 * PictureChoice, and choiceMade tells the readers when to stop. commentPictures feeds it the
 * pictures that Vorbis comments carry as base64.
 */
#include "media/embedded_pictures.h"

#include <algorithm>

#include "media/base64.h"
#include "media/picture_block.h"

namespace {

// Beyond these a file is taken for junk rather than a library's pictures.
constexpr uint64_t maxPicturesOffered = 32;
constexpr uint64_t maxBytesOffered = 4 * maxPictureBytes;

} // namespace

std::string whyLeftOut(const Picture& picture, uint64_t dataSize)
{
    // The size comes first because an oversized picture may be offered without its data, which
    // would otherwise be reported as a wrong format.
    if (dataSize > maxPictureBytes) {
        return "is over 16 MiB";
    }
    return imageHeader(picture.Data) ? "" : "is neither JPEG nor PNG";
}

Picture described(Picture picture, const ImageHeader& header)
{
    picture.Mime = header.Mime;
    picture.Width = header.Width;
    picture.Height = header.Height;
    picture.Depth = header.Depth;
    picture.Colours = header.Colours;
    return picture;
}

void offerPicture(PictureChoice& choice, Picture picture, uint64_t dataSize)
{
    choice.Offered += 1;
    // Capped so that one huge stated size cannot use up the whole allowance; pictures left out
    // count too.
    choice.BytesOffered += std::min(dataSize, maxPictureBytes);
    std::string leftOut = whyLeftOut(picture, dataSize);
    if (!leftOut.empty()) {
        if (choice.LeftOut.empty()) {
            choice.LeftOut = leftOut;
        }
        return;
    }
    // This has a value, since whyLeftOut has just found a header in the same data.
    std::optional<ImageHeader> header = imageHeader(picture.Data);
    // A front cover ends the choice, so it is never needed as the first picture too.
    if (!choice.Front && picture.Type == frontCoverType) {
        choice.Front = described(std::move(picture), *header);
    } else if (!choice.First) {
        choice.First = described(std::move(picture), *header);
    }
}

bool choiceMade(const PictureChoice& choice)
{
    return choice.Front || choice.Offered >= maxPicturesOffered || choice.BytesOffered >= maxBytesOffered;
}

void commentPictures(const VorbisComments& comments, PictureChoice& choice)
{
    static constexpr std::string_view key = "METADATA_BLOCK_PICTURE";
    for (const std::string& comment : comments.Comments) {
        if (choiceMade(choice)) {
            return;
        }
        if (!commentHasKey(comment, key)) {
            continue;
        }
        // The extra 1 steps over the separator after the key.
        std::string_view text = std::string_view(comment).substr(key.size() + 1);
        std::optional<Bytes> block = base64Decode(text);
        // A comment that does not decode or parse is passed over without counting as offered.
        std::optional<Picture> picture = block ? parsePictureBlock(std::move(*block)) : std::nullopt;
        if (picture) {
            // Taken before the call, because the move may empty the data before the size is read.
            uint64_t size = picture->Data.size();
            offerPicture(choice, std::move(*picture), size);
        }
    }
}
