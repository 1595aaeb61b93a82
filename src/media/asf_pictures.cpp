// Pictures in an ASF (WMA) file: WM/Picture values of the Extended Content Description Object.

#include "media/embedded_pictures.h"
#include "support/byte_order.h"
#include "support/utf8.h"

namespace {

constexpr std::string_view extendedContentGuid{"\x40\xa4\xd0\xd2\x07\xe3\xd2\x11\x97\xf0\x00\xa0\xc9\x5e\xa8\x50", 16};
// Objects looked at in the header before giving up.
constexpr int maxObjects = 256;
// Each value is at most 64 KiB and there are at most 65535 of them; a larger object is junk.
constexpr uint64_t maxObjectSize = 65535ull * (6 + 2 * 65536);
constexpr uint16_t byteArrayValue = 1;

// A NUL-terminated UTF-16LE text at at; at moves past its terminator.
std::string wideText(const Bytes& value, size_t& at)
{
    size_t end = at;
    while (has(value, end, 2) && (value[end] != 0 || value[end + 1] != 0)) {
        end += 2;
    }
    std::string text = utf16ToUtf8(value.data() + at, end - at, false);
    at = std::min(end + 2, value.size());
    return text;
}

// A WM/Picture value: picture type, data length, MIME type, description, data.
void offerWmPicture(const Bytes& value, PictureChoice& choice)
{
    if (!has(value, 0, 5)) {
        return;
    }
    Picture picture;
    picture.Type = value[0];
    uint64_t length = littleEndian(&value[1], 4);
    size_t at = 5;
    picture.Mime = wideText(value, at);
    picture.Description = wideText(value, at);
    if (!has(value, at, length)) {
        return;
    }
    picture.Data.assign(value.begin() + static_cast<ptrdiff_t>(at),
                        value.begin() + static_cast<ptrdiff_t>(at + length));
    offerPicture(choice, std::move(picture), length);
}

// The descriptors of an Extended Content Description Object's body: name, value type, value.
void offerDescriptors(const Bytes& body, PictureChoice& choice)
{
    if (!has(body, 0, 2)) {
        return;
    }
    uint64_t count = littleEndian(&body[0], 2);
    size_t at = 2;
    for (uint64_t i = 0; i < count && !choiceMade(choice); ++i) {
        if (!has(body, at, 2)) {
            return;
        }
        size_t nameLength = littleEndian(&body[at], 2);
        if (!has(body, at + 2, nameLength + 4)) {
            return;
        }
        std::string name = utf16ToUtf8(&body[at + 2], nameLength, false);
        size_t typeAt = at + 2 + nameLength;
        uint64_t valueType = littleEndian(&body[typeAt], 2);
        size_t valueLength = littleEndian(&body[typeAt + 2], 2);
        size_t valueAt = typeAt + 4;
        if (!has(body, valueAt, valueLength)) {
            return;
        }
        if (name == "WM/Picture" && valueType == byteArrayValue) {
            offerWmPicture(Bytes(body.begin() + static_cast<ptrdiff_t>(valueAt),
                                 body.begin() + static_cast<ptrdiff_t>(valueAt + valueLength)),
                           choice);
        }
        at = valueAt + valueLength;
    }
}

} // namespace

void asfPictures(const MediaFile& file, PictureChoice& choice)
{
    Bytes header = readBytes(file, 0, 30);
    if (header.size() < 30 || littleEndian(&header[16], 8) < 30) {
        return;
    }
    uint64_t end = std::min(littleEndian(&header[16], 8), file.Size);
    uint64_t at = 30;
    for (int object = 0; object < maxObjects && end - at >= 24; ++object) {
        Bytes objectHeader = readBytes(file, at, 24);
        if (objectHeader.size() < 24) {
            return;
        }
        uint64_t size = littleEndian(&objectHeader[16], 8);
        if (size < 24 || size > end - at) {
            return;
        }
        if (startsWith(objectHeader, 0, extendedContentGuid) && size <= maxObjectSize) {
            offerDescriptors(readBytes(file, at + 24, size - 24), choice);
            return;
        }
        at += size;
    }
}
