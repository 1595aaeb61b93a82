// Pictures in an Ogg Vorbis, Opus or FLAC stream: METADATA_BLOCK_PICTURE comments, and FLAC's
// PICTURE blocks, in the header packets.

#include <deque>

#include "media/embedded_pictures.h"
#include "media/ogg_stream.h"
#include "media/picture_block.h"

namespace {

// A comment packet beyond this cannot hold a picture within the limit, even in base64.
constexpr size_t maxPacket = maxPictureBytes / 3 * 4 + 1024 * 1024;
// Pages of other streams, or of one header packet, passed before giving up.
constexpr int maxPages = 2048;
// FLAC's header packets: its metadata blocks.
constexpr int maxHeaderPackets = 256;

// The packets of the stream the file begins with, put together from its pages.
struct PacketReader {
    const MediaFile& File;
    uint64_t At = 0;
    int Pages = 0;
    bool Started = false;
    uint32_t Serial = 0;
    Bytes Partial; // A packet that goes on in the next page.
    std::deque<Bytes> Ready;
    bool TooLong = false; // A packet grew beyond maxPacket.
};

// Adds the next page of the stream; false at the end or at anything that is not a whole page.
bool readPage(PacketReader& reader)
{
    for (; reader.Pages < maxPages; ++reader.Pages) {
        Bytes header = readBytes(reader.File, reader.At, oggHeaderSize + 255);
        size_t size = oggPageSize(header.data(), header.size());
        if (size == 0 || !mayBeginOggPage(header.data(), header.size())) {
            return false;
        }
        Bytes page = readBytes(reader.File, reader.At, size);
        if (page.size() < size || !oggPageChecksumMatches(page.data(), size)) {
            return false;
        }
        reader.At += size;
        OggPageHeader fields = readOggPageHeader(page.data());
        if (reader.Started && fields.Serial != reader.Serial) {
            continue; // Another stream of the file.
        }
        reader.Started = true;
        reader.Serial = fields.Serial;
        size_t bodyAt = oggHeaderSize + fields.Segments;
        for (size_t i = 0; i < fields.Segments; ++i) {
            size_t lacing = page[oggHeaderSize + i];
            reader.Partial.insert(reader.Partial.end(), page.begin() + static_cast<ptrdiff_t>(bodyAt),
                                  page.begin() + static_cast<ptrdiff_t>(bodyAt + lacing));
            bodyAt += lacing;
            if (lacing < 255) {
                reader.Ready.push_back(std::move(reader.Partial));
                reader.Partial.clear();
            }
        }
        if (reader.Partial.size() > maxPacket) {
            reader.TooLong = true;
            return false;
        }
        ++reader.Pages;
        return true;
    }
    return false;
}

std::optional<Bytes> nextPacket(PacketReader& reader)
{
    while (reader.Ready.empty()) {
        if (!readPage(reader)) {
            return std::nullopt;
        }
    }
    Bytes packet = std::move(reader.Ready.front());
    reader.Ready.pop_front();
    return packet;
}

void offerComments(const Bytes& packet, size_t from, PictureChoice& choice)
{
    if (packet.size() < from) {
        return;
    }
    if (std::optional<VorbisComments> comments = parseVorbisComments(packet.data() + from, packet.size() - from)) {
        commentPictures(*comments, choice);
    }
}

// After the first packet, every header packet of Ogg FLAC is a metadata block.
void flacBlocks(PacketReader& reader, PictureChoice& choice)
{
    for (int packet = 0; packet < maxHeaderPackets && !choiceMade(choice); ++packet) {
        std::optional<Bytes> block = nextPacket(reader);
        if (!block || block->size() < 4) {
            return;
        }
        uint8_t type = (*block)[0] & 0x7f;
        if (type == 4) {
            offerComments(*block, 4, choice);
        } else if (type == 6) {
            if (std::optional<Picture> picture = parsePictureBlock(Bytes(block->begin() + 4, block->end()))) {
                uint64_t size = picture->Data.size();
                offerPicture(choice, std::move(*picture), size);
            }
        }
        if (((*block)[0] & 0x80) != 0) {
            return;
        }
    }
}

} // namespace

void oggPictures(const MediaFile& file, PictureChoice& choice)
{
    PacketReader reader{file, 0, 0, false, 0, {}, {}, false};
    std::optional<Bytes> first = nextPacket(reader);
    if (!first) {
        return;
    }
    if (startsWith(*first, 0, "\177FLAC")) {
        flacBlocks(reader, choice);
    } else {
        std::optional<Bytes> second = nextPacket(reader);
        if (second && startsWith(*first, 0, "\x01vorbis") && startsWith(*second, 0, "\x03vorbis")) {
            offerComments(*second, 7, choice);
        } else if (second && startsWith(*first, 0, "OpusHead") && startsWith(*second, 0, "OpusTags")) {
            offerComments(*second, 8, choice);
        }
    }
    if (reader.TooLong) {
        offerPicture(choice, Picture{}, reader.Partial.size() / 4 * 3); // What could only be a picture.
    }
}
