/*
 * Recognises, measures and verifies Ogg pages, and follows a stream of them as its bytes arrive.
 * feedOggStream gathers bytes in Pending, has judgeCapture look at the start of each page and
 * judgePage at the whole of it, then drops what it has used. The OggStreamCheck carries serial,
 * sequence and granule from page to page, so bytes must be fed in stream order. finishOggStream
 * and opusStreamSeconds read that state and mean something only after the last feed. lastOggPage
 * works apart from it, on a buffer searched backwards.
 */
#include "media/ogg_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "support/byte_order.h"

namespace {

constexpr double opusRate = 48000; // Whatever the input's rate.
// Capture patterns tried back from the end before giving up.
constexpr int maxLastPageCandidates = 16;

using ChecksumTables = std::array<std::array<uint32_t, 256>, 8>;

// Table k advances the checksum over a byte followed by k zero bytes, so eight bytes can be
// taken at once.
constexpr ChecksumTables makeChecksumTables()
{
    ChecksumTables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
        tables[0][byte] = crc;
    }
    for (size_t k = 1; k < tables.size(); ++k) {
        for (size_t byte = 0; byte < 256; ++byte) {
            uint32_t previous = tables[k - 1][byte];
            // One more zero byte shifts the previous remainder by eight bits and folds the byte
            // pushed out back in through table 0.
            tables[k][byte] = (previous << 8) ^ tables[0][previous >> 24];
        }
    }
    return tables;
}

constexpr ChecksumTables checksumTables = makeChecksumTables();

// The pre-skip of an Opus header that begins the first page's body.
std::optional<uint16_t> opusPreSkip(const uint8_t* page, size_t size)
{
    size_t body = oggHeaderSize + page[oggSegmentsAt];
    static constexpr char magic[] = "OpusHead";
    // Twelve bytes reach just past the pre-skip, which takes bytes 10 and 11 of the body.
    if (size < body + 12 || std::memcmp(page + body, magic, 8) != 0) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(littleEndian(page + body + 10, 2));
}

std::string atByte(uint64_t offset)
{
    return " at byte " + std::to_string(offset);
}

// The page that begins at data, which holds all of it; none when sound.
MaybeError judgePage(OggStreamCheck& check, const uint8_t* data, size_t size, uint64_t offset)
{
    OggPageHeader header = readOggPageHeader(data);
    // The checksum comes first, so that damaged fields are not reported as a wrong serial or
    // sequence. Nothing in check changes until every test has passed.
    if (!oggPageChecksumMatches(data, size)) {
        return Error{"has a page with a wrong checksum" + atByte(offset)};
    }
    bool first = check.Pages == 0;
    if (first != ((header.Flags & oggBeginsStream) != 0)) {
        return Error{first ? "does not begin with a beginning-of-stream page"
                           : "has a second beginning-of-stream page" + atByte(offset)};
    }
    if (!first && header.Serial != check.Serial) {
        return Error{"has a page of another stream" + atByte(offset)};
    }
    // The first page may carry any number. The sum is 32-bit and wraps, so 0 is accepted after
    // 0xffffffff.
    if (!first && header.Sequence != check.Sequence + 1) {
        return Error{"has a page out of sequence" + atByte(offset)};
    }
    if (first) {
        check.OpusPreSkip = opusPreSkip(data, size);
    }
    // A page on which no packet ends leaves the earlier position standing.
    if (header.Granule != oggNoGranule) {
        check.LastGranule = header.Granule;
    }
    check.Serial = header.Serial;
    check.Sequence = header.Sequence;
    check.Ended = (header.Flags & oggEndsStream) != 0;
    ++check.Pages;
    return std::nullopt;
}

// Why the bytes at data (more may follow) cannot begin the next page; none when they can.
MaybeError judgeCapture(const OggStreamCheck& check, const uint8_t* data, size_t available, uint64_t offset)
{
    if (check.Ended) {
        return Error{"has data after its end-of-stream page"};
    }
    if (!mayBeginOggPage(data, available)) {
        return Error{"has something else than a page" + atByte(offset)};
    }
    return std::nullopt;
}

} // namespace

bool mayBeginOggPage(const uint8_t* data, size_t available)
{
    // Only the bytes at hand are compared, so "Og" alone still passes and the caller can wait for
    // more.
    size_t known = std::min(available, oggCapture.size());
    return std::memcmp(data, oggCapture.data(), known) == 0 && (available <= oggVersionAt || data[oggVersionAt] == 0);
}

OggPageHeader readOggPageHeader(const uint8_t* data)
{
    return OggPageHeader{data[oggFlagsAt], littleEndian(data + oggGranuleAt, 8),
                         static_cast<uint32_t>(littleEndian(data + oggSerialAt, 4)),
                         static_cast<uint32_t>(littleEndian(data + oggSequenceAt, 4)), data[oggSegmentsAt]};
}

std::optional<OggPagePlace> lastOggPage(const std::vector<uint8_t>& bytes,
                                        const std::function<bool(const OggPageHeader&)>& accept)
{
    int candidates = 0;
    // The test precedes the decrement, so at runs from the last byte down to 0 and an empty buffer
    // ends the loop at once.
    for (size_t at = bytes.size(); at-- > 0 && candidates < maxLastPageCandidates;) {
        const uint8_t* page = bytes.data() + at;
        size_t available = bytes.size() - at;
        if (available < oggCapture.size() || std::memcmp(page, oggCapture.data(), oggCapture.size()) != 0) {
            continue;
        }
        // Counted before the page is verified, which bounds the number of checksums computed as
        // well as the calls to accept.
        candidates += 1;
        size_t size = oggPageSize(page, available);
        if (size == 0 || size > available || !mayBeginOggPage(page, available) || !oggPageChecksumMatches(page, size)) {
            continue;
        }
        OggPageHeader header = readOggPageHeader(page);
        if (accept(header)) {
            return OggPagePlace{at, size, header};
        }
    }
    return std::nullopt;
}

size_t oggPageSize(const uint8_t* data, size_t available)
{
    if (available < oggHeaderSize) {
        return 0;
    }
    size_t segments = data[oggSegmentsAt];
    if (available < oggHeaderSize + segments) {
        return 0;
    }
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) {
        // Lacing values add up to the body: 255, 255 and 10 give 520 bytes, so the page takes 27 +
        // 3 + 520 = 550.
        body += data[oggHeaderSize + i];
    }
    return oggHeaderSize + segments + body;
}

bool oggPageChecksumMatches(const uint8_t* page, size_t size)
{
    static constexpr uint8_t zeros[4] = {};
    uint32_t crc = oggChecksum(0, page, oggChecksumAt);
    // The checksum is defined over the page with its own field zeroed; feeding zeros in its place
    // leaves the page untouched. The three calls chain through crc, and size must cover at least
    // the fixed header.
    crc = oggChecksum(crc, zeros, sizeof zeros);
    crc = oggChecksum(crc, page + oggSegmentsAt, size - oggSegmentsAt);
    return crc == littleEndian(page + oggChecksumAt, 4);
}

uint32_t oggChecksum(uint32_t crc, const uint8_t* data, size_t size)
{
    const ChecksumTables& t = checksumTables;
    for (; size >= 8; data += 8, size -= 8) {
        // The running checksum folds into the first four bytes. The leading byte has seven more
        // after it and so uses table 7, the last one table 0.
        uint32_t high = crc ^ static_cast<uint32_t>(bigEndian(data, 4));
        auto low = static_cast<uint32_t>(bigEndian(data + 4, 4));
        crc = t[7][high >> 24] ^ t[6][(high >> 16) & 0xff] ^ t[5][(high >> 8) & 0xff] ^ t[4][high & 0xff] ^
              t[3][low >> 24] ^ t[2][(low >> 16) & 0xff] ^ t[1][(low >> 8) & 0xff] ^ t[0][low & 0xff];
    }
    for (; size > 0; ++data, --size) {
        crc = (crc << 8) ^ t[0][(crc >> 24) ^ *data];
    }
    return crc;
}

void feedOggStream(OggStreamCheck& check, const uint8_t* data, size_t size)
{
    if (check.Fault) {
        return;
    }
    check.Pending.insert(check.Pending.end(), data, data + size);
    size_t used = 0;
    while (used < check.Pending.size()) {
        const uint8_t* page = check.Pending.data() + used;
        size_t available = check.Pending.size() - used;
        // Judged even when the page is incomplete, so a wrong start is reported at once instead of
        // waiting for bytes that may never come.
        check.Fault = judgeCapture(check, page, available, check.Offset + used);
        size_t length = oggPageSize(page, available);
        if (check.Fault || length == 0 || length > available) {
            break;
        }
        check.Fault = judgePage(check, page, length, check.Offset + used);
        used += length;
        if (check.Fault) {
            break;
        }
    }
    // Erased once after the loop, so the remainder moves a single time however many pages were
    // used. Offset advances by the same amount to stay the stream position of Pending's first
    // byte.
    check.Pending.erase(check.Pending.begin(), check.Pending.begin() + static_cast<ptrdiff_t>(used));
    check.Offset += used;
}

MaybeError finishOggStream(const OggStreamCheck& check)
{
    if (check.Fault) {
        return check.Fault;
    }
    // Tested before the page count, so a stream holding only part of its first page is called cut
    // short, not empty.
    if (!check.Pending.empty()) {
        return Error{"is cut short inside the page" + atByte(check.Offset)};
    }
    if (check.Pages == 0) {
        return Error{"is empty"};
    }
    return check.Ended ? MaybeError{} : Error{"ends before its end-of-stream page"};
}

std::optional<double> opusStreamSeconds(const OggStreamCheck& check)
{
    if (!check.OpusPreSkip) {
        return std::nullopt;
    }
    // The minimum keeps the unsigned difference from wrapping. A granule of 48312 with a pre-skip
    // of 312 leaves 48000 samples, one second; a granule of 100 leaves 0.
    uint64_t samples = check.LastGranule - std::min<uint64_t>(check.LastGranule, *check.OpusPreSkip);
    return static_cast<double>(samples) / opusRate;
}
