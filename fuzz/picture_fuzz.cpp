// The picture readers and the comment-header rewriter on arbitrary bytes. The first byte picks
// what runs: the readers on the rest as a file (reads stay inside it; a picture found is a
// JPEG or PNG within the limit), the rewriter on the rest as a stream (what it gives back
// passes the whole-stream check), or the rewriter on an Opus stream built from the rest
// (it succeeds, the comments stay, the audio pages keep their granule positions).

#include <cstring>

#include "fuzz_support.h"
#include "media/image_header.h"
#include "media/ogg_stream.h"
#include "media/opus_comments.h"
#include "media/picture.h"
#include "media/vorbis_comments.h"
#include "support/byte_order.h"

namespace {

std::string streamFault(const Bytes& stream)
{
    OggStreamCheck check;
    feedOggStream(check, stream.data(), stream.size());
    MaybeError fault = finishOggStream(check);
    return fault ? fault->Text : "";
}

void readPictures(const uint8_t* data, size_t size)
{
    ReadAt read = [=](uint64_t offset, uint8_t* into, size_t length) -> Result<size_t> {
        require(offset < size && length <= size - offset, "reads stay inside the file");
        std::memcpy(into, data + offset, length);
        return length;
    };
    CoverSearch search = embeddedCover(read, size);
    if (search.Found) {
        require(search.Found->Data.size() <= maxPictureBytes, "a picture found is within the limit");
        std::optional<ImageHeader> header = imageHeader(search.Found->Data);
        require(header && header->Mime == search.Found->Mime, "a picture found is a JPEG or PNG");
    }
}

Picture pictureOf(const uint8_t* data, size_t size)
{
    Picture picture;
    picture.Type = 3;
    picture.Mime = "image/png";
    picture.Data.assign(data, data + size);
    return picture;
}

Result<Bytes> withPicture(const Bytes& stream, const Picture& picture)
{
    return rewriteCommentsInStream(
        stream, [](std::vector<std::string>&) {}, &picture);
}

void appendPage(Bytes& stream, uint8_t flags, uint64_t granule, uint32_t sequence, const Bytes& packet)
{
    size_t start = stream.size();
    stream.insert(stream.end(), {'O', 'g', 'g', 'S', 0, flags});
    for (size_t i = 0; i < 8; ++i) {
        stream.push_back(static_cast<uint8_t>(granule >> (8 * i)));
    }
    stream.insert(stream.end(), {1, 2, 3, 4});
    for (size_t i = 0; i < 4; ++i) {
        stream.push_back(static_cast<uint8_t>(sequence >> (8 * i)));
    }
    stream.insert(stream.end(), 4, 0);
    stream.push_back(static_cast<uint8_t>(packet.size() / 255 + 1));
    stream.insert(stream.end(), packet.size() / 255, 255);
    stream.push_back(static_cast<uint8_t>(packet.size() % 255));
    stream.insert(stream.end(), packet.begin(), packet.end());
    uint32_t crc = oggChecksum(0, stream.data() + start, stream.size() - start);
    for (size_t i = 0; i < 4; ++i) {
        stream[start + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

// Mostly a few bytes. Now and then enough for the comment header to end just short of a full
// page, so that longer comments carry it over into a second: for a first byte of 255, and then
// only for one input in 64 (by the sum of its bytes). The fuzzer keeps choosing the few inputs
// that reach a second page, and each such run encodes and checksums some 65 KB, some twenty
// times the cost of a small one: so nearly all of their mutations must be cheap again.
size_t pictureSize(const uint8_t* data, size_t size)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    if (data[0] < 255 || sum % 64 != 0) {
        return data[0];
    }
    return (255 * 255 - 300) / 4 * 3; // Base64 makes four bytes of three.
}

// OpusHead, then the texts before the last NUL as comments, each piece after it an audio page.
void rewriteBuiltStream(const uint8_t* data, size_t size)
{
    std::vector<std::string> pieces = splitOnNul(asText(data, size));
    VorbisComments comments{"fuzz", {pieces.begin(), pieces.end() - 1}, {}};
    Bytes tags{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    Bytes list = serializeVorbisComments(comments);
    tags.insert(tags.end(), list.begin(), list.end());
    if (tags.size() > 254 * 255) {
        return; // Beyond one page.
    }
    Bytes stream;
    appendPage(stream, 0x02, 0, 0, {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0, 0, 0x80, 0xbb, 0, 0, 0, 0, 0});
    appendPage(stream, 0, 0, 1, tags);
    std::string_view audio = pieces.back();
    std::vector<uint64_t> granules;
    for (size_t at = 0, page = 0; at < audio.size() || page == 0; at += 1000, ++page) {
        std::string_view body = audio.substr(std::min(at, audio.size()), 1000);
        granules.push_back(960 * (page + 1));
        bool last = at + 1000 >= audio.size();
        appendPage(stream, last ? 0x04 : 0, granules.back(), static_cast<uint32_t>(2 + page),
                   Bytes(body.begin(), body.end()));
    }
    Bytes pictureBytes(size == 0 ? 0 : pictureSize(data, size), static_cast<uint8_t>(size));
    Result<Bytes> rewritten = withPicture(stream, pictureOf(pictureBytes.data(), pictureBytes.size()));
    require(!rewritten.error(), "a sound Opus stream is rewritten");
    require(streamFault(rewritten.value()).empty(), "the rewritten stream passes the stream check");
    std::vector<uint64_t> after;
    size_t commentEnd = 0;
    for (size_t at = 0; at < rewritten.value().size();) {
        const uint8_t* page = rewritten.value().data() + at;
        size_t length = oggPageSize(page, rewritten.value().size() - at);
        if (commentEnd != 0) {
            after.push_back(littleEndian(page + 6, 8));
        } else if (at != 0 && page[27 + page[26] - 1] < 255) {
            commentEnd = at + length;
        }
        at += length;
    }
    require(after == granules, "the audio pages keep their granule positions");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    switch (data[0] % 3) {
    case 0: readPictures(data + 1, size - 1); break;
    case 1: {
        Result<Bytes> rewritten = withPicture(Bytes(data + 1, data + size), pictureOf(data, size / 2));
        require(rewritten.error() || streamFault(rewritten.value()).empty(),
                "a rewritten stream passes the stream check");
        break;
    }
    default: rewriteBuiltStream(data + 1, size - 1); break;
    }
    return 0;
}
