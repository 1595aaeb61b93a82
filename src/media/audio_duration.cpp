#include "media/audio_duration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/bytes.h"
#include "media/mp4_box.h"
#include "media/ogg_stream.h"
#include "support/byte_order.h"
#include "support/read_only_file.h"

namespace {

// Bytes read per file in all: this runs for every file of a library before the first encode.
constexpr size_t readBudget = 64 * 1024;
// Enough for the container's own header, or for a first frame and the one after it.
constexpr size_t headLength = 8 * 1024;
// The least read at once.
constexpr size_t readAhead = 4 * 1024;
// Boxes, chunks or objects skipped by their sizes before giving up.
constexpr int maxSteps = 64;
// Longer than any recording; a header claiming more is lying.
constexpr double maxSeconds = 1e7;
// A frame chain as long as this is taken for audio rather than chance.
constexpr int minAdtsFrames = 8;
// Ogg pages checked back from the end before giving up, so junk full of "OggS" stays cheap.
constexpr int maxOggCandidates = 16;

std::optional<double> sane(double seconds)
{
    if (std::isfinite(seconds) && seconds > 0 && seconds < maxSeconds) {
        return seconds;
    }
    return std::nullopt;
}

std::optional<double> ratio(double amount, double perSecond)
{
    return perSecond > 0 ? sane(amount / perSecond) : std::nullopt;
}

std::optional<HeaderLength> stated(std::optional<double> seconds, bool exact)
{
    return seconds ? std::optional<HeaderLength>(HeaderLength{*seconds, exact}) : std::nullopt;
}

// The file through its reader, within the budget. The last read is kept, so headers that lie
// inside it cost no further read.
struct Source {
    const ReadAt& read;
    uint64_t size;
    size_t budget = readBudget;
    uint64_t keptAt = 0;
    Bytes kept;
};

// Up to length bytes at offset: fewer at the end of the file or of the budget.
Bytes fetch(Source& source, uint64_t offset, size_t length)
{
    if (offset >= source.size) {
        return {};
    }
    length = static_cast<size_t>(std::min<uint64_t>(length, source.size - offset));
    if (offset < source.keptAt || offset - source.keptAt > source.kept.size() ||
        source.kept.size() - (offset - source.keptAt) < length) {
        // A little more than asked, so the headers that follow come with the same read.
        size_t wanted = static_cast<size_t>(std::min<uint64_t>(std::max(length, readAhead), source.size - offset));
        wanted = std::min(wanted, source.budget);
        source.budget -= wanted;
        source.kept.resize(wanted);
        source.kept.resize(wanted == 0 ? 0 : std::min(wanted, source.read(offset, source.kept.data(), wanted)));
        source.keptAt = offset;
    }
    size_t from = static_cast<size_t>(offset - source.keptAt);
    size_t count = std::min(length, source.kept.size() - from);
    return Bytes(source.kept.begin() + static_cast<ptrdiff_t>(from),
                 source.kept.begin() + static_cast<ptrdiff_t>(from + count));
}

// Where the audio begins after an ID3v2 tag at offset (cover art lives there, often hundreds of
// KiB); offset itself when head, read there, holds none.
uint64_t afterId3(const Bytes& head, uint64_t offset)
{
    if (!startsWith(head, 0, "ID3") || !has(head, 0, 10)) {
        return offset;
    }
    uint64_t size = 0;
    for (size_t i = 6; i < 10; ++i) {
        if ((head[i] & 0x80) != 0) {
            return offset; // Not syncsafe, so not a tag.
        }
        size = size << 7 | head[i];
    }
    bool footer = (head[5] & 0x10) != 0;
    return offset + 10 + size + (footer ? 10 : 0);
}

// WAV: the byte rate of the `fmt ` chunk and the size of the `data` chunk. A size beyond the end of the file is
// taken at its word: the file was cut short, and its conversion will be too.
std::optional<HeaderLength> wavLength(Source& source, uint64_t start)
{
    bool rf64 = startsWith(fetch(source, start, 4), 0, "RF64");
    uint64_t byteRate = 0;
    uint64_t rf64DataSize = 0;
    uint64_t at = start + 12;
    for (int step = 0; step < maxSteps; ++step) {
        Bytes chunk = fetch(source, at, 8 + 24); // The chunk's header and what fmt or ds64 need of it.
        if (!has(chunk, 0, 8)) {
            return std::nullopt;
        }
        uint64_t size = littleEndian(&chunk[4], 4);
        uint64_t dataAt = at + 8;
        if (startsWith(chunk, 0, "ds64") && has(chunk, 8, 16)) {
            rf64DataSize = littleEndian(&chunk[16], 8);
        } else if (startsWith(chunk, 0, "fmt ") && size >= 16 && has(chunk, 8, 16)) {
            byteRate = littleEndian(&chunk[16], 4);
            if (byteRate == 0) {
                byteRate = littleEndian(&chunk[20], 2) * littleEndian(&chunk[12], 4);
            }
        } else if (startsWith(chunk, 0, "data")) {
            if (rf64 && size == 0xffffffff) {
                size = rf64DataSize;
            }
            // A streaming writer leaves 0 or all ones: the data then runs to the end.
            bool open = size == 0 || size == 0xffffffff;
            if (open) {
                size = source.size - dataAt;
            }
            return stated(ratio(static_cast<double>(size), static_cast<double>(byteRate)), !open);
        }
        uint64_t padded = size + (size & 1);
        if (padded > source.size - dataAt) {
            return std::nullopt;
        }
        at = dataAt + padded;
    }
    return std::nullopt;
}

// A STREAMINFO body's packed sample rate (the top 20 bits) and total samples (the low 36 bits; 0 when the
// encoder did not know); 0 when cut short.
uint64_t streamInfoRateAndSamples(const Bytes& bytes, size_t at)
{
    return has(bytes, at + 10, 8) ? bigEndian(&bytes[at + 10], 8) : 0;
}

std::optional<double> flacSeconds(const Bytes& head)
{
    // "fLaC", then the first metadata block, which must be STREAMINFO (type 0).
    if (!has(head, 0, 8) || (head[4] & 0x7f) != 0 || bigEndian(&head[5], 3) < 34) {
        return std::nullopt;
    }
    uint64_t packed = streamInfoRateAndSamples(head, 8);
    uint64_t samples = packed & ((uint64_t{1} << 36) - 1);
    return ratio(static_cast<double>(samples), static_cast<double>(packed >> 44));
}

struct MpegFrame {
    uint32_t bitrate; // Bits per second.
    uint32_t sampleRate;
    uint32_t samples; // Per frame.
    uint32_t length;  // In bytes, header included.
    uint32_t sideInfo;
    uint32_t layout; // Version, layer and rate bits, which every frame of a stream shares.
};

// The MPEG audio frame header at at; free-format and reserved values are none.
std::optional<MpegFrame> mpegFrame(const Bytes& bytes, size_t at)
{
    if (!has(bytes, at, 4)) {
        return std::nullopt;
    }
    auto header = static_cast<uint32_t>(bigEndian(&bytes[at], 4));
    uint32_t version = header >> 19 & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1.
    uint32_t layer = 4 - (header >> 17 & 3);
    uint32_t bitrateIndex = header >> 12 & 15;
    uint32_t rateIndex = header >> 10 & 3;
    if (header >> 21 != 0x7ff || version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3) {
        return std::nullopt;
    }
    static constexpr uint16_t kilobits[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // 1, layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // 1, layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // 1, layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // 2 and 2.5, layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // 2 and 2.5, layers II, III
    };
    static constexpr uint32_t rates[3] = {44100, 48000, 32000};
    bool one = version == 3;
    bool mono = (header >> 6 & 3) == 3;
    MpegFrame frame{};
    frame.bitrate = 1000u * kilobits[one ? layer - 1 : layer == 1 ? 3 : 4][bitrateIndex];
    frame.sampleRate = rates[rateIndex] >> (one ? 0 : version == 2 ? 1 : 2);
    frame.samples = layer == 1 ? 384 : layer == 3 && !one ? 576 : 1152;
    uint32_t padding = header >> 9 & 1;
    frame.length = layer == 1 ? (12 * frame.bitrate / frame.sampleRate + padding) * 4
                              : frame.samples / 8 * frame.bitrate / frame.sampleRate + padding;
    frame.sideInfo = one ? (mono ? 17 : 32) : (mono ? 9 : 17);
    frame.layout = header & 0xfffe0c00;
    return frame;
}

// A frame at at whose successor follows where its length says, so a stray sync is not taken.
std::optional<MpegFrame> chainedMpegFrame(const Bytes& bytes, size_t at)
{
    std::optional<MpegFrame> frame = mpegFrame(bytes, at);
    if (!frame) {
        return std::nullopt;
    }
    std::optional<MpegFrame> next = mpegFrame(bytes, at + frame->length);
    return next && next->layout == frame->layout ? frame : std::nullopt;
}

// MP3 (and layers I, II): a Xing/Info or VBRI frame count, or else a constant bitrate over the audio's bytes.
std::optional<HeaderLength> mpegLength(Source& source, uint64_t frameAt, const MpegFrame& frame)
{
    Bytes bytes = fetch(source, frameAt, 64);
    size_t xing = 4 + frame.sideInfo;
    if (startsWith(bytes, xing, "Xing") || startsWith(bytes, xing, "Info")) {
        if (has(bytes, xing + 4, 8) && (bigEndian(&bytes[xing + 4], 4) & 1) != 0) {
            double frames = static_cast<double>(bigEndian(&bytes[xing + 8], 4));
            return stated(ratio(frames * frame.samples, frame.sampleRate), true);
        }
    } else if (startsWith(bytes, 36, "VBRI") && has(bytes, 50, 4)) {
        double frames = static_cast<double>(bigEndian(&bytes[50], 4));
        return stated(ratio(frames * frame.samples, frame.sampleRate), true);
    }
    uint64_t audio = source.size - frameAt;
    if (audio >= 128 && startsWith(fetch(source, source.size - 128, 3), 0, "TAG")) {
        audio -= 128; // An ID3v1 tag.
    }
    return stated(ratio(static_cast<double>(audio) * 8, frame.bitrate), false);
}

struct AdtsFrame {
    uint32_t sampleRate;
    uint32_t length; // In bytes, header included.
    uint32_t samples;
    uint32_t rateIndex;
};

std::optional<AdtsFrame> adtsFrame(const Bytes& bytes, size_t at)
{
    // Twelve bits of sync, then the MPEG version, and a layer that is always 0.
    if (!has(bytes, at, 7) || bytes[at] != 0xff || (bytes[at + 1] & 0xf6) != 0xf0) {
        return std::nullopt;
    }
    static constexpr uint32_t rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                           22050, 16000, 12000, 11025, 8000,  7350};
    uint32_t rateIndex = bytes[at + 2] >> 2 & 15;
    auto length = static_cast<uint32_t>(bigEndian(&bytes[at + 3], 3) >> 5 & 0x1fff);
    uint32_t headerLength = (bytes[at + 1] & 1) != 0 ? 7 : 9;
    if (rateIndex >= 13 || length < headerLength) {
        return std::nullopt;
    }
    return AdtsFrame{rates[rateIndex], length, 1024u * ((bytes[at + 6] & 3) + 1u), rateIndex};
}

// How many consecutive frames of one sample rate begin at at, up to limit.
struct AdtsChain {
    int frames = 0;
    uint64_t bytes = 0;
    uint64_t samples = 0;
    uint32_t sampleRate = 0;
};

AdtsChain adtsChain(const Bytes& bytes, size_t at, int limit)
{
    AdtsChain chain;
    std::optional<AdtsFrame> first = adtsFrame(bytes, at);
    for (std::optional<AdtsFrame> frame = first; frame && chain.frames < limit; frame = adtsFrame(bytes, at)) {
        if (frame->rateIndex != first->rateIndex || !has(bytes, at, frame->length)) {
            break;
        }
        chain.frames += 1;
        chain.bytes += frame->length;
        chain.samples += frame->samples;
        chain.sampleRate = frame->sampleRate;
        at += frame->length;
    }
    return chain;
}

// AAC in ADTS states no duration: the byte rate of the frames read gives one for the whole file. A file larger
// than the budget is sampled in its middle, since encoders spend fewer bytes on the first frames.
std::optional<double> adtsSeconds(Source& source, uint64_t frameAt)
{
    uint64_t audio = source.size - frameAt;
    uint64_t from = audio <= source.budget ? frameAt : frameAt + (audio - source.budget) / 2;
    Bytes bytes = fetch(source, from, source.budget);
    auto limit = static_cast<int>(bytes.size());
    AdtsChain chain = adtsChain(bytes, 0, limit);
    if (from == frameAt && chain.bytes == audio) {
        return ratio(static_cast<double>(chain.samples), chain.sampleRate); // Every frame was read.
    }
    for (size_t at = 1; chain.frames < minAdtsFrames && at < std::min(bytes.size(), headLength); ++at) {
        chain = adtsChain(bytes, at, limit);
    }
    if (chain.frames < minAdtsFrames) {
        return std::nullopt;
    }
    double bytesPerSecond = static_cast<double>(chain.bytes) * chain.sampleRate / static_cast<double>(chain.samples);
    return ratio(static_cast<double>(audio), bytesPerSecond);
}

struct OggPage {
    uint64_t granule;
    uint32_t serial;
    size_t bodyAt; // From the page's start.
};

// The whole page at at, with a checksum that matches.
std::optional<OggPage> oggPage(const Bytes& bytes, size_t at)
{
    if (!startsWith(bytes, at, "OggS") || !has(bytes, at, 27) || bytes[at + 4] != 0) {
        return std::nullopt;
    }
    size_t length = oggPageSize(&bytes[at], bytes.size() - at);
    if (length == 0 || !has(bytes, at, length) || !oggPageChecksumMatches(&bytes[at], length)) {
        return std::nullopt;
    }
    return OggPage{littleEndian(&bytes[at + 6], 8), static_cast<uint32_t>(littleEndian(&bytes[at + 14], 4)),
                   27 + size_t{bytes[at + 26]}};
}

// The granule position of the last page that has one, among those whole in tail.
std::optional<uint64_t> lastGranuleIn(const Bytes& tail, uint32_t serial)
{
    int candidates = 0;
    for (size_t at = tail.size(); at-- > 0 && candidates < maxOggCandidates;) {
        if (!startsWith(tail, at, "OggS")) {
            continue;
        }
        candidates += 1;
        std::optional<OggPage> page = oggPage(tail, at);
        if (page && page->serial == serial && page->granule != ~uint64_t{0}) {
            return page->granule;
        }
    }
    return std::nullopt;
}

// The granule position of the stream's last page that has one, read from the end of the file. Last pages are
// seldom longer than a few KiB, so a short read comes first and all that the budget allows only if need be.
std::optional<uint64_t> lastGranule(Source& source, uint64_t start, uint32_t serial)
{
    uint64_t stream = source.size - start;
    size_t length = static_cast<size_t>(std::min<uint64_t>(stream, 8 * 1024));
    std::optional<uint64_t> granule = lastGranuleIn(fetch(source, source.size - length, length), serial);
    if (!granule && length < stream) {
        length = static_cast<size_t>(std::min<uint64_t>(stream, source.budget));
        granule = lastGranuleIn(fetch(source, source.size - length, length), serial);
    }
    return granule;
}

// Ogg: the first packet names the codec and its rate; the last page's granule position counts the samples.
std::optional<double> oggSeconds(Source& source, uint64_t start, const Bytes& head)
{
    std::optional<OggPage> first = oggPage(head, 0);
    if (!first) {
        return std::nullopt;
    }
    size_t packet = first->bodyAt;
    double rate = 0;
    uint64_t preSkip = 0;
    if (startsWith(head, packet, "\x01vorbis") && has(head, packet + 12, 4)) {
        rate = static_cast<double>(littleEndian(&head[packet + 12], 4));
    } else if (startsWith(head, packet, "OpusHead") && has(head, packet + 10, 2)) {
        rate = 48000; // Opus counts granules at 48 kHz whatever the input's rate.
        preSkip = littleEndian(&head[packet + 10], 2);
    } else if (startsWith(head, packet, "\177FLAC") && startsWith(head, packet + 9, "fLaC")) {
        rate = static_cast<double>(streamInfoRateAndSamples(head, packet + 17) >> 44);
    }
    std::optional<uint64_t> granule = rate > 0 ? lastGranule(source, start, first->serial) : std::nullopt;
    if (!granule || *granule <= preSkip) {
        return std::nullopt;
    }
    return ratio(static_cast<double>(*granule - preSkip), rate);
}

struct Box {
    uint64_t bodyAt;
    uint64_t bodySize;
};

// The first box of type among those from begin to end, the others skipped by their sizes.
std::optional<Box> findBox(Source& source, uint64_t begin, uint64_t end, std::string_view type)
{
    uint64_t at = begin;
    for (int step = 0; step < maxSteps && end - at >= 8; ++step) {
        Bytes header = fetch(source, at, 16);
        std::optional<BoxHeader> box = boxHeader(header, at, end);
        if (!box) {
            return std::nullopt;
        }
        if (startsWith(header, 4, type)) {
            return Box{at + box->HeaderSize, box->Size - box->HeaderSize};
        }
        at += box->Size;
    }
    return std::nullopt;
}

// MP4: `moov` (often after a large `mdat`), inside it `mvhd`: duration over timescale.
std::optional<double> mp4Seconds(Source& source, uint64_t start)
{
    std::optional<Box> movie = findBox(source, start, source.size, "moov");
    std::optional<Box> header =
        movie ? findBox(source, movie->bodyAt, movie->bodyAt + movie->bodySize, "mvhd") : std::nullopt;
    if (!header) {
        return std::nullopt;
    }
    Bytes body = fetch(source, header->bodyAt, std::min<uint64_t>(header->bodySize, 32));
    bool longFields = has(body, 0, 1) && body[0] == 1; // Version 1.
    size_t timescaleAt = longFields ? 20 : 12;
    size_t durationLength = longFields ? 8 : 4;
    if (!has(body, timescaleAt, 4 + durationLength)) {
        return std::nullopt;
    }
    uint64_t duration = bigEndian(&body[timescaleAt + 4], durationLength);
    if (duration == (longFields ? ~uint64_t{0} : 0xffffffff)) {
        return std::nullopt; // Unknown.
    }
    return ratio(static_cast<double>(duration), static_cast<double>(bigEndian(&body[timescaleAt], 4)));
}

constexpr std::string_view asfFilePropertiesGuid{"\xa1\xdc\xab\x8c\x47\xa9\xcf\x11\x8e\xe4\x00\xc0\x0c\x20\x53\x65",
                                                 16};

// WMA (ASF): the File Properties Object within the Header Object: play duration less preroll.
std::optional<double> asfSeconds(Source& source, uint64_t start)
{
    Bytes header = fetch(source, start, 30);
    if (!has(header, 0, 30)) {
        return std::nullopt;
    }
    uint64_t headerSize = littleEndian(&header[16], 8);
    if (headerSize < 30) {
        return std::nullopt; // Smaller than its own fields: the objects' bounds would mean nothing.
    }
    uint64_t end = start + std::min(headerSize, source.size - start);
    uint64_t at = start + 30;
    for (int step = 0; step < maxSteps && end - at >= 24; ++step) {
        Bytes object = fetch(source, at, 92);
        if (!has(object, 0, 24)) {
            return std::nullopt;
        }
        uint64_t size = littleEndian(&object[16], 8);
        if (size < 24 || size > end - at) {
            return std::nullopt;
        }
        if (startsWith(object, 0, asfFilePropertiesGuid)) {
            // A broadcast's durations mean nothing.
            if (size < 92 || !has(object, 88, 4) || (object[88] & 1) != 0) {
                return std::nullopt;
            }
            double play = static_cast<double>(littleEndian(&object[64], 8)) / 1e7;
            double preroll = static_cast<double>(littleEndian(&object[80], 8)) / 1e3;
            return sane(play - preroll);
        }
        at += size;
    }
    return std::nullopt;
}

enum class Container { Unknown, Wav, Flac, Ogg, Mp4, Asf, Mpeg, Adts };

// What the bytes at the start say they are, whatever the file is named.
Container sniff(const Bytes& head)
{
    if ((startsWith(head, 0, "RIFF") || startsWith(head, 0, "RF64")) && startsWith(head, 8, "WAVE")) {
        return Container::Wav;
    }
    if (startsWith(head, 0, "fLaC")) {
        return Container::Flac;
    }
    if (startsWith(head, 0, "OggS")) {
        return Container::Ogg;
    }
    if (startsWith(head, 0, asfHeaderGuid)) {
        return Container::Asf;
    }
    for (std::string_view box : mp4FirstBoxes) {
        if (startsWith(head, 4, box)) {
            return Container::Mp4;
        }
    }
    if (chainedMpegFrame(head, 0)) {
        return Container::Mpeg;
    }
    if (adtsChain(head, 0, 2).frames == 2) {
        return Container::Adts;
    }
    return Container::Unknown;
}

// Streams of frames may begin with some junk: the first frame within the head, found by sync.
std::optional<HeaderLength> scanForFrames(Source& source, uint64_t start, const Bytes& head, std::string_view format)
{
    for (size_t at = 0; at < head.size(); ++at) {
        if (format == ".mp3") {
            if (std::optional<MpegFrame> frame = chainedMpegFrame(head, at)) {
                return mpegLength(source, start + at, *frame);
            }
        } else if (adtsChain(head, at, 2).frames == 2) {
            return stated(adtsSeconds(source, start + at), false);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<HeaderLength> headerLength(const ReadAt& read, uint64_t size, std::string_view format)
{
    Source source{read, size, readBudget, 0, {}};
    uint64_t start = 0;
    Bytes head = fetch(source, start, headLength);
    // Some writers stack more than one tag.
    for (int tag = 0; tag < 4; ++tag) {
        uint64_t next = afterId3(head, start);
        if (next == start) {
            break;
        }
        start = next;
        head = fetch(source, start, headLength);
    }
    switch (sniff(head)) {
    case Container::Wav: return wavLength(source, start);
    case Container::Flac: return stated(flacSeconds(head), true);
    case Container::Ogg: return stated(oggSeconds(source, start, head), true);
    case Container::Mp4: return stated(mp4Seconds(source, start), true);
    case Container::Asf: return stated(asfSeconds(source, start), true);
    case Container::Mpeg: return mpegLength(source, start, *mpegFrame(head, 0));
    case Container::Adts: return stated(adtsSeconds(source, start), false);
    case Container::Unknown: break;
    }
    if (format == ".mp3" || format == ".aac") {
        return scanForFrames(source, start, head, format);
    }
    return std::nullopt;
}

std::optional<HeaderLength> fileHeaderLength(const std::string& path, std::string_view format)
{
    if (!namesRegularFile(path)) {
        return std::nullopt;
    }
    ReadOnlyFile file(path);
    std::optional<uint64_t> size = file.fd < 0 ? std::nullopt : regularFileSize(file.fd);
    if (!size || *size == 0) {
        return std::nullopt;
    }
    return headerLength(fileReader(file.fd), *size, format);
}
