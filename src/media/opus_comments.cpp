#include "media/opus_comments.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "media/base64.h"
#include "media/ogg_stream.h"
#include "media/picture_block.h"
#include "media/vorbis_comments.h"
#include "support/byte_order.h"
#include "support/read_only_file.h"
#include "support/system_error.h"

namespace {

constexpr size_t readChunk = 64 * 1024;
constexpr size_t maxSegments = 255;
// A comment header larger than this is not one the encoder wrote.
constexpr size_t maxCommentPacket = 64 * 1024 * 1024;

// The input's pages one by one, each checked as the whole-stream check does.
struct PageSource {
    const ReadStream& Read;
    uint64_t Offset = 0; // Of the next read.
    Bytes Buffer;
    size_t Used = 0;
    bool Ended = false;
    OggStreamCheck Check;
};

Error streamFault(const std::string& fault)
{
    return Error{"the stream " + fault};
}

MaybeError refill(PageSource& source)
{
    source.Buffer.erase(source.Buffer.begin(), source.Buffer.begin() + static_cast<ptrdiff_t>(source.Used));
    source.Used = 0;
    size_t had = source.Buffer.size();
    source.Buffer.resize(had + readChunk);
    Result<size_t> count = source.Read(source.Offset, source.Buffer.data() + had, readChunk);
    source.Buffer.resize(had + (count.error() ? 0 : count.value()));
    if (count.error()) {
        return count.error();
    }
    source.Offset += count.value();
    source.Ended = count.value() == 0;
    return std::nullopt;
}

// The next page, or an empty one after the stream's last.
Result<Bytes> nextPage(PageSource& source)
{
    for (;;) {
        size_t available = source.Buffer.size() - source.Used;
        const uint8_t* at = source.Buffer.data() + source.Used;
        size_t size = oggPageSize(at, available);
        if (size != 0 && size <= available) {
            feedOggStream(source.Check, at, size);
            if (source.Check.fault) {
                return streamFault(source.Check.fault->text);
            }
            source.Used += size;
            return Bytes(at, at + size);
        }
        if (source.Ended) {
            feedOggStream(source.Check, at, available);
            MaybeError fault = finishOggStream(source.Check);
            if (fault) {
                return streamFault(fault->text);
            }
            return Bytes{};
        }
        if (MaybeError error = refill(source)) {
            return *error;
        }
    }
}

uint8_t segmentCount(const Bytes& page)
{
    return page[26];
}

// Appends one page of the given segments' lengths and body.
void appendPage(Bytes& out, const Bytes& first, uint8_t flags, uint64_t granule, uint32_t sequence, const Bytes& lacing,
                const uint8_t* body, size_t bodySize)
{
    size_t start = out.size();
    out.insert(out.end(), {'O', 'g', 'g', 'S', 0, flags});
    for (size_t i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(granule >> (8 * i)));
    }
    out.insert(out.end(), first.begin() + 14, first.begin() + 18); // The serial number.
    for (size_t i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(sequence >> (8 * i)));
    }
    out.insert(out.end(), 4, 0); // The checksum, computed below.
    out.push_back(static_cast<uint8_t>(lacing.size()));
    out.insert(out.end(), lacing.begin(), lacing.end());
    out.insert(out.end(), body, body + bodySize);
    uint32_t crc = oggChecksum(0, out.data() + start, out.size() - start);
    for (size_t i = 0; i < 4; ++i) {
        out[start + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

// The packet laid out over pages from sequence on: 255 segments a page at most, a page where
// no packet ends has no granule position, the last one has 0.
void appendCommentPages(Bytes& out, const Bytes& packet, const Bytes& first, uint32_t& sequence, uint8_t lastFlags)
{
    size_t segments = packet.size() / 255 + 1; // The last shorter than 255, maybe empty.
    size_t bodyAt = 0;
    for (size_t segment = 0; segment < segments; segment += maxSegments) {
        size_t count = std::min(maxSegments, segments - segment);
        bool last = segment + count == segments;
        Bytes lacing(count, 255);
        if (last) {
            lacing.back() = static_cast<uint8_t>(packet.size() % 255);
        }
        size_t bodySize = std::min(packet.size() - bodyAt, count * 255);
        uint8_t flags = static_cast<uint8_t>((segment == 0 ? 0 : oggContinuedPacket) | (last ? lastFlags : 0));
        appendPage(out, first, flags, last ? 0 : oggNoGranule, sequence++, lacing, packet.data() + bodyAt, bodySize);
        bodyAt += bodySize;
    }
}

struct CommentHeader {
    Bytes Packet;
    uint32_t Pages = 0;
    uint8_t LastFlags = 0; // Of its last page: the end of the stream, if there is no audio.
};

// The comment packet from the pages after the first; it must end its last page.
Result<CommentHeader> readCommentHeader(PageSource& source)
{
    CommentHeader header;
    for (;;) {
        Result<Bytes> page = nextPage(source);
        if (page.error() || page.value().empty()) {
            return page.error() ? *page.error() : streamFault("ends inside its comment header");
        }
        const Bytes& bytes = page.value();
        header.Pages += 1;
        header.LastFlags = bytes[5] & oggEndsStream;
        size_t bodyAt = oggHeaderSize + segmentCount(bytes);
        for (size_t i = 0; i < segmentCount(bytes); ++i) {
            size_t lacing = bytes[oggHeaderSize + i];
            header.Packet.insert(header.Packet.end(), bytes.begin() + static_cast<ptrdiff_t>(bodyAt),
                                 bytes.begin() + static_cast<ptrdiff_t>(bodyAt + lacing));
            bodyAt += lacing;
            if (lacing < 255) {
                if (i + 1 != segmentCount(bytes)) {
                    return streamFault("has audio on the last page of its comment header");
                }
                return header;
            }
        }
        if (header.Packet.size() > maxCommentPacket) {
            return streamFault("has a comment header over 64 MiB");
        }
    }
}

// The comment packet with picture as its one METADATA_BLOCK_PICTURE.
Result<Bytes> withPicture(const Bytes& packet, const Picture& picture)
{
    static constexpr std::string_view magic = "OpusTags";
    if (!startsWith(packet, 0, magic)) {
        return streamFault("has no Opus comment header");
    }
    std::optional<VorbisComments> comments =
        parseVorbisComments(packet.data() + magic.size(), packet.size() - magic.size());
    if (!comments) {
        return streamFault("has a comment header whose lengths do not fit");
    }
    std::vector<std::string>& list = comments->Comments;
    static constexpr std::string_view key = "METADATA_BLOCK_PICTURE";
    list.erase(std::remove_if(list.begin(), list.end(), [](const std::string& c) { return commentHasKey(c, key); }),
               list.end());
    list.push_back(std::string(key) + "=" + base64Encode(pictureBlock(picture)));
    Bytes rebuilt(magic.begin(), magic.end());
    Bytes body = serializeVorbisComments(*comments);
    rebuilt.insert(rebuilt.end(), body.begin(), body.end());
    return rebuilt;
}

// A copy of the page with another sequence number and the checksum to match.
void renumber(Bytes& page, uint32_t sequence)
{
    for (size_t i = 0; i < 4; ++i) {
        page[18 + i] = static_cast<uint8_t>(sequence >> (8 * i));
        page[22 + i] = 0;
    }
    uint32_t crc = oggChecksum(0, page.data(), page.size());
    for (size_t i = 0; i < 4; ++i) {
        page[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

MaybeError writeFully(int fd, const std::string& name, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t count = write(fd, data, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return systemError("write", name, errno);
        }
        data += count;
        size -= static_cast<size_t>(count);
    }
    return std::nullopt;
}

} // namespace

MaybeError rewriteWithPicture(const ReadStream& read, const WriteStream& write, const Picture& picture)
{
    PageSource source{read, 0, {}, 0, false, {}};
    Result<Bytes> first = nextPage(source);
    if (first.error()) {
        return first.error();
    }
    const Bytes& head = first.value();
    // The identification header alone on its page.
    if (head.empty() || segmentCount(head) != 1 || !startsWith(head, oggHeaderSize + 1, "OpusHead")) {
        return streamFault("does not begin with an Opus identification header");
    }
    Result<CommentHeader> comments = readCommentHeader(source);
    Result<Bytes> packet =
        comments.error() ? Result<Bytes>(*comments.error()) : withPicture(comments.value().Packet, picture);
    if (packet.error()) {
        return packet.error();
    }
    Bytes out = head;
    uint32_t sequence = 1;
    appendCommentPages(out, packet.value(), head, sequence, comments.value().LastFlags);
    for (;;) {
        Result<Bytes> page = nextPage(source);
        if (page.error()) {
            return page.error();
        }
        bool ended = page.value().empty();
        if (!ended) {
            renumber(page.value(), sequence++);
            out.insert(out.end(), page.value().begin(), page.value().end());
        }
        // Written in chunks, so that a long stream takes few writes and little memory.
        if (ended || out.size() >= readChunk) {
            if (MaybeError error = write(out.data(), out.size())) {
                return error;
            }
            out.clear();
        }
        if (ended) {
            return std::nullopt;
        }
    }
}

MaybeError embedPicture(int sourceFd, const std::string& sourceName, int destinationFd,
                        const std::string& destinationName, const Picture& picture)
{
    ReadStream read = [&](uint64_t offset, uint8_t* into, size_t length) -> Result<size_t> {
        return readFullyAt(sourceFd, offset, into, length, sourceName);
    };
    WriteStream write = [&](const uint8_t* data, size_t size) {
        return writeFully(destinationFd, destinationName, data, size);
    };
    return rewriteWithPicture(read, write, picture);
}

Result<Bytes> embedPictureInStream(const Bytes& stream, const Picture& picture)
{
    ReadStream read = [&](uint64_t offset, uint8_t* into, size_t length) -> Result<size_t> {
        if (offset >= stream.size()) {
            return 0;
        }
        size_t count = std::min<size_t>(length, stream.size() - offset);
        std::memcpy(into, stream.data() + offset, count);
        return count;
    };
    Bytes out;
    WriteStream write = [&](const uint8_t* data, size_t size) {
        out.insert(out.end(), data, data + size);
        return MaybeError{};
    };
    MaybeError error = rewriteWithPicture(read, write, picture);
    if (error) {
        return *error;
    }
    return out;
}
