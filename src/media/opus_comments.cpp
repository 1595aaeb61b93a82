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
#include "support/write_at.h"

namespace {

constexpr size_t readChunk = 64 * 1024;
constexpr size_t maxSegments = 255;
// A comment header larger than this is not one the encoder wrote.
constexpr size_t maxCommentPacket = 64 * 1024 * 1024;
constexpr std::string_view opusTagsMagic = "OpusTags";

// The input's pages one by one, each checked as the whole-stream check does.
struct PageSource {
    const ReadStream& Read;
    uint64_t Offset = 0; // Of the next read.
    Bytes Buffer;
    size_t Used = 0;
    bool Ended = false;
    OggStreamCheck Check;
    uint64_t PageAt = 0; // Where the page nextPage returned last begins.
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
            source.PageAt = source.Offset - available;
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
    OpusTags Tags;
    uint8_t LastFlags = 0; // Of its last page: the end of the stream, if there is no audio.
};

// The identification header, alone on the stream's first page.
Result<Bytes> readIdentificationPage(PageSource& source)
{
    Result<Bytes> first = nextPage(source);
    if (first.error()) {
        return first;
    }
    const Bytes& head = first.value();
    if (head.empty() || segmentCount(head) != 1 || !startsWith(head, oggHeaderSize + 1, "OpusHead")) {
        return streamFault("does not begin with an Opus identification header");
    }
    return first;
}

// The comment packet from the pages after the first; it must end its last page.
Result<CommentHeader> readCommentHeader(PageSource& source)
{
    CommentHeader header;
    Bytes& packet = header.Tags.Packet;
    for (;;) {
        Result<Bytes> page = nextPage(source);
        if (page.error() || page.value().empty()) {
            return page.error() ? *page.error() : streamFault("ends inside its comment header");
        }
        const Bytes& bytes = page.value();
        header.Tags.Pages.push_back({source.PageAt, bytes.size()});
        header.LastFlags = bytes[5] & oggEndsStream;
        size_t bodyAt = oggHeaderSize + segmentCount(bytes);
        for (size_t i = 0; i < segmentCount(bytes); ++i) {
            size_t lacing = bytes[oggHeaderSize + i];
            packet.insert(packet.end(), bytes.begin() + static_cast<ptrdiff_t>(bodyAt),
                          bytes.begin() + static_cast<ptrdiff_t>(bodyAt + lacing));
            bodyAt += lacing;
            if (lacing < 255) {
                if (i + 1 != segmentCount(bytes)) {
                    return streamFault("has audio on the last page of its comment header");
                }
                if (!startsWith(packet, 0, opusTagsMagic)) {
                    return streamFault("has no Opus comment header");
                }
                return header;
            }
        }
        if (packet.size() > maxCommentPacket) {
            return streamFault("has a comment header over 64 MiB");
        }
    }
}

// The packet with the edited list in place of its own.
Result<Bytes> edited(const Bytes& packet, const CommentEdit& edit)
{
    std::optional<VorbisComments> comments = opusTagsComments(packet);
    if (!comments) {
        return streamFault("has a comment header whose lengths do not fit");
    }
    edit(comments->Comments);
    Bytes rebuilt(opusTagsMagic.begin(), opusTagsMagic.end());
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

// The new stream's bytes, written over the old only where it has been read already: the new
// comment header may be longer than the old, so what follows it moves towards the end.
struct InPlaceWriter {
    int fd;
    const std::string& name;
    uint64_t readUpTo = 0; // Every byte before it has been read.
    bool readAll = false;
    uint64_t writeAt = 0;
    Bytes held;

    Result<size_t> read(uint64_t offset, uint8_t* into, size_t length)
    {
        Result<size_t> count = readFullyAt(fd, offset, into, length, name);
        if (!count.error()) {
            readUpTo = std::max(readUpTo, offset + count.value());
            readAll = readAll || count.value() == 0;
        }
        return count;
    }

    MaybeError write(const uint8_t* data, size_t size)
    {
        held.insert(held.end(), data, data + size);
        size_t ready = held.size();
        if (!readAll) {
            ready = readUpTo > writeAt ? std::min<uint64_t>(ready, readUpTo - writeAt) : 0;
        }
        if (MaybeError error = writeFullyAt(fd, writeAt, held.data(), ready, name)) {
            return error;
        }
        writeAt += ready;
        held.erase(held.begin(), held.begin() + static_cast<ptrdiff_t>(ready));
        return std::nullopt;
    }
};

} // namespace

MaybeError rewriteComments(const ReadStream& read, const WriteStream& write, const CommentEdit& edit)
{
    PageSource source{read, 0, {}, 0, false, {}, 0};
    Result<Bytes> head = readIdentificationPage(source);
    if (head.error()) {
        return head.error();
    }
    Result<CommentHeader> comments = readCommentHeader(source);
    Result<Bytes> packet =
        comments.error() ? Result<Bytes>(*comments.error()) : edited(comments.value().Tags.Packet, edit);
    if (packet.error()) {
        return packet.error();
    }
    Bytes out = head.value();
    uint32_t sequence = 1;
    appendCommentPages(out, packet.value(), head.value(), sequence, comments.value().LastFlags);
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

MaybeError rewriteCommentsInPlace(int fd, const std::string& name, const CommentEdit& edit)
{
    InPlaceWriter writer{fd, name, 0, false, 0, {}};
    ReadStream read = [&](uint64_t offset, uint8_t* into, size_t length) { return writer.read(offset, into, length); };
    WriteStream write = [&](const uint8_t* data, size_t size) { return writer.write(data, size); };
    if (MaybeError error = rewriteComments(read, write, edit)) {
        return error;
    }
    // A smaller header leaves the old stream's last bytes behind.
    if (ftruncate(fd, static_cast<off_t>(writer.writeAt)) != 0) {
        return systemError("truncate", name, errno);
    }
    return std::nullopt;
}

Result<Bytes> rewriteCommentsInStream(const Bytes& stream, const CommentEdit& edit)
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
    MaybeError error = rewriteComments(read, write, edit);
    if (error) {
        return *error;
    }
    return out;
}

void setPictureComment(std::vector<std::string>& comments, const Picture& picture)
{
    static constexpr std::string_view key = "METADATA_BLOCK_PICTURE";
    std::erase_if(comments, [](const std::string& comment) { return commentHasKey(comment, key); });
    comments.push_back(std::string(key) + "=" + base64Encode(pictureBlock(picture)));
}

Result<OpusTags> readOpusTags(const ReadStream& read)
{
    PageSource source{read, 0, {}, 0, false, {}, 0};
    Result<Bytes> head = readIdentificationPage(source);
    if (head.error()) {
        return *head.error();
    }
    Result<CommentHeader> header = readCommentHeader(source);
    if (header.error()) {
        return *header.error();
    }
    return std::move(header.value().Tags);
}

std::optional<VorbisComments> opusTagsComments(const Bytes& packet)
{
    if (!startsWith(packet, 0, opusTagsMagic)) {
        return std::nullopt;
    }
    return parseVorbisComments(packet.data() + opusTagsMagic.size(), packet.size() - opusTagsMagic.size());
}
