#include "media/opus_comments.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <unistd.h>

#include "media/base64.h"
#include "media/ogg_stream.h"
#include "media/picture_block.h"
#include "media/vorbis_comments.h"
#include "support/byte_order.h"
#include "support/output.h"
#include "support/read_only_file.h"
#include "support/system_error.h"

namespace {

constexpr size_t readChunk = 64 * 1024;
constexpr size_t maxSegments = 255;
// A comment header larger than this is not one the encoder wrote.
constexpr size_t maxCommentPacket = 64 * 1024 * 1024;
constexpr std::string_view opusTagsMagic = "OpusTags";

// The input's pages one by one, each checked as the whole-stream check does.
struct PageSource {
    const ReadAt& Read;
    uint64_t Offset = 0; // Of the next read.
    Bytes Buffer;
    size_t Used = 0;
    bool Ended = false;
    OggStreamCheck Check;
    uint64_t PageAt = 0; // Where the page nextPage returned last begins.
    MaybeError Fault;    // The stream's own, as the whole-stream check words it ("is ...", "has ...").
    MaybeError ReadFailure;
    bool Whole = false; // Read to its end, and sound.
};

Error streamFault(const std::string& fault)
{
    return Error{"the stream " + fault};
}

// The stream's own fault: the first one found stands.
Error faultOf(PageSource& source, const Error& fault)
{
    if (!source.Fault) {
        source.Fault = fault;
    }
    return streamFault(fault.Text);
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
        source.ReadFailure = count.error();
        return count.error();
    }
    source.Offset += count.value();
    source.Ended = count.value() < readChunk;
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
            if (source.Check.Fault) {
                return faultOf(source, *source.Check.Fault);
            }
            source.PageAt = source.Offset - available;
            source.Used += size;
            return Bytes(at, at + size);
        }
        if (source.Ended) {
            feedOggStream(source.Check, at, available);
            MaybeError fault = finishOggStream(source.Check);
            if (fault) {
                return faultOf(source, *fault);
            }
            source.Whole = true;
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

// Fills in the checksum of the page that begins at at and ends out.
void sealPage(Bytes& out, size_t at)
{
    std::fill(out.begin() + static_cast<ptrdiff_t>(at + 22), out.begin() + static_cast<ptrdiff_t>(at + 26), 0);
    uint32_t crc = oggChecksum(0, out.data() + at, out.size() - at);
    for (size_t i = 0; i < 4; ++i) {
        out[at + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

// Appends the header of a page with the given segments' lengths; its body follows, then sealPage.
void beginPage(Bytes& out, const Bytes& first, uint8_t flags, uint64_t granule, uint32_t sequence, const Bytes& lacing)
{
    out.insert(out.end(), {'O', 'g', 'g', 'S', 0, flags});
    for (size_t i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(granule >> (8 * i)));
    }
    out.insert(out.end(), first.begin() + 14, first.begin() + 18); // The serial number.
    for (size_t i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(sequence >> (8 * i)));
    }
    out.insert(out.end(), 4, 0); // The checksum.
    out.push_back(static_cast<uint8_t>(lacing.size()));
    out.insert(out.end(), lacing.begin(), lacing.end());
}

// The new comment packet as the pages take it: the edited list, the picture's comment with its
// base64 made from the picture itself, bit by bit, then what followed the list. So a picture is
// never held a second time, as text.
struct CommentPacket {
    Bytes Head;                  // Up to the base64 of the picture's data from DataFrom on.
    const Bytes* Data = nullptr; // The picture's, when there is one.
    size_t DataFrom = 0;
    Bytes Tail;

    size_t dataChars() const { return Data == nullptr ? 0 : base64Size(Data->size() - DataFrom); }
    size_t size() const { return Head.size() + dataChars() + Tail.size(); }

    // Appends count bytes from at on.
    void append(Bytes& out, size_t at, size_t count) const
    {
        size_t end = at + count;
        auto part = [&](size_t partAt, size_t partSize, auto&& copy) {
            size_t from = std::max(at, partAt);
            size_t to = std::min(end, partAt + partSize);
            if (from < to) {
                copy(from - partAt, to - from);
            }
        };
        auto bytes = [&](const Bytes& source) {
            return [&](size_t from, size_t n) {
                out.insert(out.end(), source.begin() + static_cast<ptrdiff_t>(from),
                           source.begin() + static_cast<ptrdiff_t>(from + n));
            };
        };
        part(0, Head.size(), bytes(Head));
        part(Head.size(), dataChars(), [&](size_t from, size_t n) {
            appendBase64(out, Data->data() + DataFrom, Data->size() - DataFrom, from, n);
        });
        part(Head.size() + dataChars(), Tail.size(), bytes(Tail));
    }
};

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

// The packet with the edited list in place of its own, and the picture, if given, as its one
// METADATA_BLOCK_PICTURE after every other comment.
Result<CommentPacket> edited(const Bytes& packet, const CommentEdit& edit, const Picture* picture)
{
    std::optional<VorbisComments> comments = opusTagsComments(packet);
    if (!comments) {
        return streamFault("has a comment header whose lengths do not fit");
    }
    edit(comments->Comments);
    CommentPacket out;
    out.Tail = std::move(comments->Rest);
    comments->Rest.clear();
    std::string pictureComment;
    if (picture != nullptr) {
        static constexpr std::string_view key = "METADATA_BLOCK_PICTURE";
        std::erase_if(comments->Comments, [](const std::string& comment) { return commentHasKey(comment, key); });
        // The block's fields and the first bytes of its data, up to a whole group of base64.
        Bytes lead = pictureBlockHead(*picture);
        out.DataFrom = std::min(picture->Data.size(), (3 - lead.size() % 3) % 3);
        lead.insert(lead.end(), picture->Data.begin(), picture->Data.begin() + static_cast<ptrdiff_t>(out.DataFrom));
        out.Data = &picture->Data;
        pictureComment = std::string(key) + "=" + base64Encode(lead);
        comments->Comments.push_back(pictureComment);
    }
    out.Head.assign(opusTagsMagic.begin(), opusTagsMagic.end());
    Bytes body = serializeVorbisComments(*comments);
    out.Head.insert(out.Head.end(), body.begin(), body.end());
    if (picture != nullptr) {
        // The comment's length counts the base64 the pages add to it.
        size_t length = pictureComment.size() + out.dataChars();
        size_t at = out.Head.size() - pictureComment.size() - 4;
        for (size_t i = 0; i < 4; ++i) {
            out.Head[at + i] = static_cast<uint8_t>(length >> (8 * i));
        }
    }
    return out;
}

// The page with another sequence number and the checksum to match.
void renumber(Bytes& page, uint32_t sequence)
{
    for (size_t i = 0; i < 4; ++i) {
        page[18 + i] = static_cast<uint8_t>(sequence >> (8 * i));
    }
    sealPage(page, 0);
}

// Where the new stream is written over the old (rewriteCommentsInPlace), it must not pass what
// has been read of the old: a longer header would have the writer hold it, picture and all. So
// the audio pages it reaches are read first and held instead, never more than the file's rest.
struct StreamCopy {
    PageSource& Source;
    const WriteStream& Write;
    Bytes Out;
    std::deque<Bytes> Ahead;
    uint64_t Written = 0;
    bool Ended = false;

    MaybeError readAhead(uint64_t upTo)
    {
        while (!Ended && Source.Offset < upTo) {
            Result<Bytes> page = nextPage(Source);
            if (page.error()) {
                return page.error();
            }
            Ended = page.value().empty();
            if (!Ended) {
                Ahead.push_back(std::move(page.value()));
            }
        }
        return std::nullopt;
    }

    // Written in chunks, so that a long stream takes few writes and little memory.
    MaybeError flush(bool last)
    {
        if (!last && Out.size() < readChunk) {
            return std::nullopt;
        }
        if (MaybeError error = readAhead(Written + Out.size())) {
            return error;
        }
        if (MaybeError error = Write(Out.data(), Out.size())) {
            return error;
        }
        Written += Out.size();
        Out.clear();
        return std::nullopt;
    }

    // The next audio page as the old stream has it; empty after its last.
    Result<Bytes> nextAudioPage()
    {
        if (!Ahead.empty()) {
            Bytes page = std::move(Ahead.front());
            Ahead.pop_front();
            return page;
        }
        if (Ended) {
            return Bytes{};
        }
        Result<Bytes> page = nextPage(Source);
        Ended = page.error() || page.value().empty();
        return page;
    }

    // The packet laid out over pages from sequence on: 255 segments a page at most, a page where
    // no packet ends has no granule position, the last one has 0.
    MaybeError writeCommentPages(const CommentPacket& packet, const Bytes& first, uint32_t& sequence, uint8_t lastFlags)
    {
        size_t size = packet.size();
        size_t segments = size / 255 + 1; // The last shorter than 255, maybe empty.
        size_t bodyAt = 0;
        for (size_t segment = 0; segment < segments; segment += maxSegments) {
            size_t count = std::min(maxSegments, segments - segment);
            bool last = segment + count == segments;
            Bytes lacing(count, 255);
            if (last) {
                lacing.back() = static_cast<uint8_t>(size % 255);
            }
            size_t bodySize = std::min(size - bodyAt, count * 255);
            auto flags = static_cast<uint8_t>((segment == 0 ? 0 : oggContinuedPacket) | (last ? lastFlags : 0));
            size_t pageAt = Out.size();
            beginPage(Out, first, flags, last ? 0 : oggNoGranule, sequence++, lacing);
            packet.append(Out, bodyAt, bodySize);
            sealPage(Out, pageAt);
            bodyAt += bodySize;
            if (MaybeError error = flush(false)) {
                return error;
            }
        }
        return std::nullopt;
    }

    MaybeError copyAudio(uint32_t sequence)
    {
        for (;;) {
            Result<Bytes> page = nextAudioPage();
            if (page.error()) {
                return page.error();
            }
            if (page.value().empty()) {
                return flush(true);
            }
            renumber(page.value(), sequence++);
            Out.insert(Out.end(), page.value().begin(), page.value().end());
            if (MaybeError error = flush(false)) {
                return error;
            }
        }
    }
};

// Reads the rest of the stream through the check alone.
void readToEnd(PageSource& source)
{
    for (;;) {
        Result<Bytes> page = nextPage(source);
        if (page.error() || page.value().empty()) {
            return;
        }
    }
}

// Both formats are Ogg: zeros left by a lost write, or any other file, are not a target.
void judgeStart(PageSource& source)
{
    while (source.Buffer.size() < 4 && !source.Ended) {
        if (refill(source)) {
            return;
        }
    }
    if (!source.Buffer.empty() && !startsWith(source.Buffer, 0, "OggS")) {
        source.Fault = Error{"is not an Ogg stream"};
    }
}

MaybeError copyEdited(PageSource& source, const WriteStream& write, const CommentEdit& edit, const Picture* picture)
{
    judgeStart(source);
    Result<Bytes> head = readIdentificationPage(source);
    Result<CommentHeader> comments = head.error() ? Result<CommentHeader>(*head.error()) : readCommentHeader(source);
    Result<CommentPacket> packet = comments.error() ? Result<CommentPacket>(*comments.error())
                                                    : edited(comments.value().Tags.Packet, edit, picture);
    if (packet.error()) {
        // Headers that cannot be rewritten say nothing of the rest: it is checked too.
        if (!source.Fault && !source.ReadFailure) {
            readToEnd(source);
        }
        return packet.error();
    }
    StreamCopy copy{source, write, head.value(), {}, 0, false};
    uint32_t sequence = 1;
    if (MaybeError error = copy.writeCommentPages(packet.value(), head.value(), sequence, comments.value().LastFlags)) {
        return error;
    }
    return copy.copyAudio(sequence);
}

// The new stream's bytes, written over the old only where it has been read already: the new
// comment header may be longer than the old, so what follows it moves towards the end.
struct InPlaceWriter {
    int Fd;
    const std::string& Name;
    uint64_t ReadUpTo = 0; // Every byte before it has been read.
    bool ReadAll = false;
    uint64_t WriteAt = 0;
    Bytes Held;

    Result<size_t> read(uint64_t offset, uint8_t* into, size_t length)
    {
        Result<size_t> count = readFullyAt(Fd, offset, into, length, Name);
        if (!count.error()) {
            ReadUpTo = std::max(ReadUpTo, offset + count.value());
            ReadAll = ReadAll || count.value() < length;
        }
        return count;
    }

    MaybeError write(const uint8_t* data, size_t size)
    {
        Held.insert(Held.end(), data, data + size);
        size_t ready = Held.size();
        if (!ReadAll) {
            ready = ReadUpTo > WriteAt ? std::min<uint64_t>(ready, ReadUpTo - WriteAt) : 0;
        }
        if (MaybeError error = writeFullyAt(Fd, WriteAt, Held.data(), ready, Name)) {
            return error;
        }
        WriteAt += ready;
        Held.erase(Held.begin(), Held.begin() + static_cast<ptrdiff_t>(ready));
        return std::nullopt;
    }
};

} // namespace

Rewrite rewriteComments(const ReadAt& read, const WriteStream& write, const CommentEdit& edit, const Picture* picture)
{
    PageSource source{read, 0, {}, 0, false, {}, 0, {}, {}, false};
    Rewrite rewrite{copyEdited(source, write, edit, picture), source.Fault, source.ReadFailure, std::nullopt};
    if (source.Whole) {
        rewrite.Seconds = opusStreamSeconds(source.Check);
    }
    return rewrite;
}

Rewrite rewriteCommentsInPlace(int fd, const std::string& name, const CommentEdit& edit, const Picture* picture)
{
    InPlaceWriter writer{fd, name, 0, false, 0, {}};
    ReadAt read = [&](uint64_t offset, uint8_t* into, size_t length) { return writer.read(offset, into, length); };
    WriteStream write = [&](const uint8_t* data, size_t size) { return writer.write(data, size); };
    Rewrite rewrite = rewriteComments(read, write, edit, picture);
    // A smaller header leaves the old stream's last bytes behind; where nothing lies past the new
    // end, there is nothing to cut (and a truncate costs as much as the rewrite).
    bool leftBehind = !writer.ReadAll || writer.WriteAt < writer.ReadUpTo;
    if (!rewrite.Error && leftBehind && ftruncate(fd, static_cast<off_t>(writer.WriteAt)) != 0) {
        rewrite.Error = systemError("truncate", name, errno);
    }
    return rewrite;
}

Result<Bytes> rewriteCommentsInStream(const Bytes& stream, const CommentEdit& edit, const Picture* picture)
{
    ReadAt read = memoryReader(stream);
    Bytes out;
    WriteStream write = [&](const uint8_t* data, size_t size) {
        out.insert(out.end(), data, data + size);
        return MaybeError{};
    };
    Rewrite rewrite = rewriteComments(read, write, edit, picture);
    if (rewrite.Error) {
        return *rewrite.Error;
    }
    return out;
}

Result<OpusTags> readOpusTags(const ReadAt& read)
{
    PageSource source{read, 0, {}, 0, false, {}, 0, {}, {}, false};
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
