// Pictures in an ID3v2.3 or v2.4 tag: APIC frames.

#include <cstring>

#include "media/embedded_pictures.h"
#include "support/byte_order.h"
#include "support/utf8.h"

namespace {

// More frames than any tagger writes.
constexpr int maxFrames = 512;
// A tag read whole to undo its unsynchronisation may hold a largest picture and the rest of the tag.
constexpr uint64_t maxWholeTag = maxPictureBytes + maxPictureBytes / 2;
// A frame body beyond this cannot hold a picture within the limit (its fields come first).
constexpr uint64_t maxFrameBody = maxPictureBytes + 64 * 1024;

constexpr uint8_t tagUnsynchronised = 0x80;
constexpr uint8_t tagExtendedHeader = 0x40;

// Each 0xff 0x00 back to 0xff.
Bytes resynchronised(const Bytes& bytes, size_t from)
{
    Bytes out;
    out.reserve(bytes.size() - std::min(from, bytes.size()));
    for (size_t i = from; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == 0xff && i + 1 < bytes.size() && bytes[i + 1] == 0x00) {
            ++i;
        }
    }
    return out;
}

// A text field at at in the given ID3 encoding, up to its terminator; at moves past it.
std::string textField(const Bytes& body, size_t& at, uint8_t encoding)
{
    bool wide = encoding == 1 || encoding == 2;
    size_t end = at;
    while (end < body.size() && !(wide ? has(body, end, 2) && body[end] == 0 && body[end + 1] == 0 : body[end] == 0)) {
        end += wide ? 2 : 1;
    }
    std::string text;
    if (wide) {
        bool bigEndian = encoding == 2;
        size_t from = at;
        if (encoding == 1 && has(body, at, 2) && (body[at] == 0xfe || body[at] == 0xff) && body[at] != body[at + 1]) {
            bigEndian = body[at] == 0xfe;
            from += 2;
        }
        text = utf16ToUtf8(body.data() + from, std::min(end, body.size()) - std::min(from, end), bigEndian);
    } else if (encoding == 3) {
        text.assign(body.begin() + static_cast<ptrdiff_t>(at), body.begin() + static_cast<ptrdiff_t>(end));
    } else {
        for (size_t i = at; i < end; ++i) {
            appendUtf8(text, body[i]); // Latin-1.
        }
    }
    at = std::min(body.size(), end + (wide ? 2 : 1));
    return text;
}

// An APIC body: encoding, MIME type, picture type, description, data.
void offerApic(const Bytes& body, PictureChoice& choice)
{
    if (body.size() < 2) {
        return;
    }
    uint8_t encoding = body[0];
    size_t at = 1;
    const uint8_t* mimeEnd = static_cast<const uint8_t*>(std::memchr(body.data() + at, 0, body.size() - at));
    if (mimeEnd == nullptr || encoding > 3) {
        return;
    }
    Picture picture;
    picture.Mime.assign(body.data() + at, mimeEnd);
    at = static_cast<size_t>(mimeEnd - body.data()) + 1;
    if (at >= body.size()) {
        return;
    }
    picture.Type = body[at++];
    picture.Description = textField(body, at, encoding);
    picture.Data.assign(body.begin() + static_cast<ptrdiff_t>(at), body.end());
    uint64_t size = picture.Data.size();
    offerPicture(choice, std::move(picture), size);
}

// The frame body without what its format flags put before the data, unsynchronisation undone;
// nothing for a compressed or encrypted frame.
std::optional<Bytes> frameData(Bytes body, const Id3Header& tag, uint8_t format)
{
    if (tag.Version == 3) {
        if ((format & 0xc0) != 0) {
            return std::nullopt;
        }
        size_t skip = (format & 0x20) != 0 ? 1 : 0; // Group identifier.
        return Bytes(body.begin() + static_cast<ptrdiff_t>(std::min(skip, body.size())), body.end());
    }
    if ((format & 0x0c) != 0) {
        return std::nullopt;
    }
    size_t skip = ((format & 0x40) != 0 ? 1 : 0) + ((format & 0x01) != 0 ? 4 : 0); // Group, data length.
    bool unsynchronised = (format & 0x02) != 0 || (tag.Flags & tagUnsynchronised) != 0;
    if (unsynchronised) {
        return resynchronised(body, skip);
    }
    return Bytes(body.begin() + static_cast<ptrdiff_t>(std::min(skip, body.size())), body.end());
}

// The frames in tag, which starts at 0 of file (the tag's own bytes, header excluded).
void walkFrames(const MediaFile& tag, const Id3Header& header, PictureChoice& choice)
{
    uint64_t at = 0;
    if ((header.Flags & tagExtendedHeader) != 0) {
        Bytes extended = readBytes(tag, 0, 4);
        if (extended.size() < 4) {
            return;
        }
        std::optional<uint64_t> size =
            header.Version == 3 ? bigEndian(extended.data(), 4) + 4 : syncsafe(extended.data());
        if (!size) {
            return;
        }
        at = *size;
    }
    for (int frame = 0; frame < maxFrames && !choiceMade(choice) && tag.Size - std::min(at, tag.Size) >= 10; ++frame) {
        Bytes frameHeader = readBytes(tag, at, 10);
        if (frameHeader.size() < 10 || frameHeader[0] == 0) {
            return; // Padding.
        }
        std::optional<uint64_t> size = header.Version == 3 ? bigEndian(&frameHeader[4], 4) : syncsafe(&frameHeader[4]);
        if (!size || *size > tag.Size - at - 10) {
            return;
        }
        if (startsWith(frameHeader, 0, "APIC")) {
            if (*size > maxFrameBody) {
                offerPicture(choice, Picture{}, *size);
            } else if (std::optional<Bytes> data = frameData(readBytes(tag, at + 10, *size), header, frameHeader[9])) {
                offerApic(*data, choice);
            }
        }
        at += 10 + *size;
    }
}

} // namespace

bool id3Pictures(const MediaFile& file, const Id3Header& header, PictureChoice& choice)
{
    if ((header.Version != 3 && header.Version != 4) || header.Size > file.Size - std::min(file.Size, id3HeaderSize)) {
        return false;
    }
    uint64_t tagAt = id3HeaderSize;
    if (header.Version == 3 && (header.Flags & tagUnsynchronised) != 0) {
        // Version 2.3 unsynchronises the tag as a whole, frame headers and sizes included.
        if (header.Size > maxWholeTag) {
            return true;
        }
        Bytes tag = resynchronised(readBytes(file, tagAt, header.Size), 0);
        ReadAt inMemory = memoryReader(tag);
        walkFrames(MediaFile{inMemory, tag.size()}, header, choice);
        return true;
    }
    ReadAt withinTag = [&file, tagAt](uint64_t offset, uint8_t* into, size_t length) {
        return file.Read(tagAt + offset, into, length);
    };
    walkFrames(MediaFile{withinTag, header.Size}, header, choice);
    return true;
}
