// Pictures in an MP4 file: the data boxes of moov/udta/meta/ilst/covr.

#include <string_view>
#include <vector>

#include "media/embedded_pictures.h"
#include "media/mp4_box.h"
#include "support/byte_order.h"

namespace {

// Boxes looked at within one parent before giving up.
constexpr int maxBoxes = 256;

struct Box {
    std::string Type;
    uint64_t BodyAt;
    uint64_t BodySize;
};

// The boxes from begin to end, until one's size does not fit.
std::vector<Box> childBoxes(const MediaFile& file, uint64_t begin, uint64_t end)
{
    std::vector<Box> boxes;
    end = std::min(end, file.Size);
    for (uint64_t at = begin; boxes.size() < maxBoxes && at < end && end - at >= 8;) {
        Bytes header = readBytes(file, at, 16);
        std::optional<BoxHeader> box = boxHeader(header, at, end);
        if (!box) {
            break;
        }
        boxes.push_back(Box{std::string(header.begin() + 4, header.begin() + 8), at + box->HeaderSize,
                            box->Size - box->HeaderSize});
        at += box->Size;
    }
    return boxes;
}

std::optional<Box> childBox(const MediaFile& file, const Box& parent, std::string_view type)
{
    for (Box& box : childBoxes(file, parent.BodyAt, parent.BodyAt + parent.BodySize)) {
        if (box.Type == type) {
            return box;
        }
    }
    return std::nullopt;
}

// meta is a full box in MP4 (version and flags before its children) but not in QuickTime files.
Box metaChildren(const MediaFile& file, Box meta)
{
    if (!startsWith(readBytes(file, meta.BodyAt + 4, 4), 0, "hdlr") && meta.BodySize >= 4) {
        meta.BodyAt += 4;
        meta.BodySize -= 4;
    }
    return meta;
}

// A data box: a type indicator and a locale, then the image. covr names no picture type: it is the cover.
void offerData(const MediaFile& file, const Box& data, PictureChoice& choice)
{
    if (data.BodySize < 8) {
        return;
    }
    uint64_t size = data.BodySize - 8;
    Picture picture;
    picture.Type = frontCoverType;
    if (size <= maxPictureBytes) {
        picture.Data = readBytes(file, data.BodyAt + 8, size);
    }
    offerPicture(choice, std::move(picture), size);
}

} // namespace

void mp4Pictures(const MediaFile& file, PictureChoice& choice)
{
    std::optional<Box> box = Box{"", 0, file.Size};
    for (std::string_view type : {"moov", "udta", "meta", "ilst", "covr"}) {
        box = childBox(file, *box, type);
        if (!box) {
            return;
        }
        if (type == "meta") {
            box = metaChildren(file, *box);
        }
    }
    for (const Box& data : childBoxes(file, box->BodyAt, box->BodyAt + box->BodySize)) {
        if (choiceMade(choice)) {
            return;
        }
        if (data.Type == "data") {
            offerData(file, data, choice);
        }
    }
}
