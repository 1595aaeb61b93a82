#include "media/embedded_pictures.h"

#include <algorithm>

#include "media/base64.h"
#include "media/picture_block.h"

Bytes readBytes(const MediaFile& file, uint64_t offset, uint64_t length)
{
    if (offset >= file.Size) {
        return {};
    }
    Bytes bytes(static_cast<size_t>(std::min(length, file.Size - offset)));
    if (!bytes.empty()) {
        bytes.resize(std::min(bytes.size(), file.Read(offset, bytes.data(), bytes.size())));
    }
    return bytes;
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
        std::string_view text = std::string_view(comment).substr(key.size() + 1);
        std::optional<Bytes> block = base64Decode(text);
        std::optional<Picture> picture = block ? parsePictureBlock(*block) : std::nullopt;
        if (picture) {
            uint64_t size = picture->Data.size();
            offerPicture(choice, std::move(*picture), size);
        }
    }
}
