#include "media/audio_duration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/audio_frames.h"
#include "media/bytes.h"
#include "media/container.h"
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
// Ogg pages followed from the start to a stream's first data page.
constexpr int maxOggHeadPages = 8;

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

// The file within the budget. The last read is kept, so headers that lie inside it cost no
// further read.
struct Source {
    const MediaFile& File;
    size_t Budget = readBudget;
    uint64_t KeptAt = 0;
    Bytes Kept;
};

// Up to length bytes at offset: fewer at the end of the file or of the budget.
Bytes fetch(Source& source, uint64_t offset, size_t length)
{
    if (offset >= source.File.Size) {
        return {};
    }
    length = static_cast<size_t>(std::min<uint64_t>(length, source.File.Size - offset));
    if (offset < source.KeptAt || offset - source.KeptAt > source.Kept.size() ||
        source.Kept.size() - (offset - source.KeptAt) < length) {
        // A little more than asked, so the headers that follow come with the same read.
        size_t wanted = static_cast<size_t>(std::min<uint64_t>(std::max(length, readAhead), source.File.Size - offset));
        wanted = std::min(wanted, source.Budget);
        source.Budget -= wanted;
        source.Kept = readBytes(source.File, offset, wanted);
        source.KeptAt = offset;
    }
    size_t from = static_cast<size_t>(offset - source.KeptAt);
    size_t count = std::min(length, source.Kept.size() - from);
    return Bytes(source.Kept.begin() + static_cast<ptrdiff_t>(from),
                 source.Kept.begin() + static_cast<ptrdiff_t>(from + count));
}

// What a WAV's `fmt ` chunk says of the samples in its data.
struct WavFormat {
    uint64_t Tag = 0; // The extensible form's sub-format in its place.
    uint64_t SampleRate = 0;
    uint64_t ByteRate = 0;
    uint64_t BlockAlign = 0;
    uint64_t SamplesPerBlock = 0; // ADPCM's, from its extension; 0 where it states none.
};

// From a chunk's header and the first 40 bytes of its body (fewer where it is shorter).
WavFormat wavFormat(const Bytes& chunk)
{
    WavFormat format;
    format.Tag = littleEndian(&chunk[8], 2);
    format.SampleRate = littleEndian(&chunk[12], 4);
    format.ByteRate = littleEndian(&chunk[16], 4);
    format.BlockAlign = littleEndian(&chunk[20], 2);
    if (format.BlockAlign == 0) {
        format.BlockAlign = littleEndian(&chunk[10], 2) * ((littleEndian(&chunk[22], 2) + 7) / 8);
    }
    uint64_t size = littleEndian(&chunk[4], 4);
    if (format.Tag == 0xfffe && size >= 26 && has(chunk, 32, 2)) {
        format.Tag = littleEndian(&chunk[32], 2); // The first bytes of the sub-format's GUID.
    }
    if ((format.Tag == 0x2 || format.Tag == 0x11) && size >= 20 && has(chunk, 26, 2)) {
        format.SamplesPerBlock = littleEndian(&chunk[26], 2); // MS and IMA ADPCM.
    }
    return format;
}

// Sizes that writers put down before they know the real one, or when they never will.
bool isPlaceholderSize(uint64_t size)
{
    return size == 0 || size == 0xffffffff || size == 0x7fffffff || size == 0x7ffff000 || size == ~uint64_t{0};
}

// What the data's size says, for any format: only PCM and IEEE float are one block per sample, exactly. The byte
// rate field is the last resort, as writers fill it in loosely (ffmpeg puts 16000 down for any ADPCM).
std::optional<HeaderLength> wavDataLength(const WavFormat& format, uint64_t size, bool exact)
{
    auto rate = static_cast<double>(format.SampleRate);
    if (format.BlockAlign != 0 && (format.Tag == 1 || format.Tag == 3)) {
        return stated(ratio(static_cast<double>(size / format.BlockAlign), rate), exact);
    }
    if (format.BlockAlign != 0 && format.SamplesPerBlock != 0) {
        return stated(ratio(static_cast<double>(size / format.BlockAlign * format.SamplesPerBlock), rate), false);
    }
    return stated(ratio(static_cast<double>(size), static_cast<double>(format.ByteRate)), false);
}

// WAV and RF64: a `fact` chunk's sample count, else the `data` chunk's size in the `fmt` chunk's blocks. A size
// beyond the end of the file is taken at its word: the file was cut short, and its conversion will be too. RF64
// keeps the sizes and the count that do not fit in 32 bits in its `ds64` chunk.
std::optional<HeaderLength> wavLength(Source& source, uint64_t start)
{
    bool rf64 = startsWith(fetch(source, start, 4), 0, "RF64");
    std::optional<WavFormat> format;
    uint64_t rf64DataSize = 0;
    uint64_t rf64Samples = 0;
    uint64_t factSamples = 0;
    uint64_t at = start + 12;
    for (int step = 0; step < maxSteps; ++step) {
        Bytes chunk = fetch(source, at, 8 + 40); // The chunk's header and what fmt or ds64 need of it.
        if (!has(chunk, 0, 8)) {
            return std::nullopt;
        }
        uint64_t size = littleEndian(&chunk[4], 4);
        uint64_t dataAt = at + 8;
        if (startsWith(chunk, 0, "ds64") && has(chunk, 8, 24)) {
            rf64DataSize = littleEndian(&chunk[16], 8);
            rf64Samples = littleEndian(&chunk[24], 8);
        } else if (startsWith(chunk, 0, "fmt ") && size >= 16 && has(chunk, 8, 16)) {
            format = wavFormat(chunk);
        } else if (startsWith(chunk, 0, "fact") && size >= 4 && has(chunk, 8, 4)) {
            factSamples = littleEndian(&chunk[8], 4);
            factSamples = rf64 && factSamples == 0xffffffff ? rf64Samples : factSamples;
        } else if (startsWith(chunk, 0, "data")) {
            if (!format) {
                return std::nullopt;
            }
            size = rf64 && size == 0xffffffff ? rf64DataSize : size;
            // A streaming writer's placeholder: the data then runs to the end.
            bool open = isPlaceholderSize(size);
            size = open ? source.File.Size - dataAt : size;
            if (!isPlaceholderSize(factSamples) && (open || (format->Tag != 1 && format->Tag != 3))) {
                return stated(ratio(static_cast<double>(factSamples), static_cast<double>(format->SampleRate)), true);
            }
            return wavDataLength(*format, size, !open);
        }
        uint64_t padded = size + (size & 1);
        if (padded > source.File.Size - dataAt) {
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

// The audio's bytes from frameAt on, less an ID3v1 tag at the end.
uint64_t mpegAudioBytes(Source& source, uint64_t frameAt)
{
    uint64_t audio = source.File.Size - frameAt;
    if (audio >= 128 && startsWith(fetch(source, source.File.Size - 128, 3), 0, "TAG")) {
        audio -= 128;
    }
    return audio;
}

// A Xing/Info or VBRI header's count of the stream's frames and bytes; bytes is 0 where it states none.
struct MpegCount {
    uint64_t Frames;
    uint64_t Bytes;
};

std::optional<MpegCount> mpegCount(const Bytes& bytes, const MpegFrame& frame)
{
    size_t xing = 4 + frame.SideInfo;
    if (startsWith(bytes, xing, "Xing") || startsWith(bytes, xing, "Info")) {
        uint64_t flags = has(bytes, xing + 4, 4) ? bigEndian(&bytes[xing + 4], 4) : 0;
        if ((flags & 1) == 0 || !has(bytes, xing + 8, 8)) {
            return std::nullopt;
        }
        return MpegCount{bigEndian(&bytes[xing + 8], 4), (flags & 2) != 0 ? bigEndian(&bytes[xing + 12], 4) : 0};
    }
    if (startsWith(bytes, 36, "VBRI") && has(bytes, 46, 8)) {
        return MpegCount{bigEndian(&bytes[50], 4), bigEndian(&bytes[46], 4)};
    }
    return std::nullopt;
}

// MP3 (and layers I, II): a Xing/Info or VBRI frame count, where the bytes it counts are the file's audio; or
// else a constant bitrate over the audio's bytes. Streams joined end to end keep the first one's count: the
// bytes beyond it then tell roughly how much more there is. A file holding fewer bytes than counted was cut
// short, and its conversion will be too.
std::optional<HeaderLength> mpegLength(Source& source, uint64_t frameAt, const MpegFrame& frame)
{
    std::optional<MpegCount> count = mpegCount(fetch(source, frameAt, 64), frame);
    if (!count) {
        return stated(ratio(static_cast<double>(mpegAudioBytes(source, frameAt)) * 8, frame.Bitrate), false);
    }
    std::optional<double> seconds = ratio(static_cast<double>(count->Frames) * frame.Samples, frame.SampleRate);
    // An ID3v1 tag is far less than the margin: not worth a read at the end.
    auto audio = static_cast<double>(source.File.Size - frameAt);
    auto counted = static_cast<double>(count->Bytes);
    if (seconds && counted > 0 && audio > counted * 1.02) {
        return stated(sane(*seconds * audio / counted), false);
    }
    return stated(seconds, counted > 0);
}

// AAC in ADTS states no duration: the byte rate of the frames read gives one for the whole file. A file larger
// than the budget is sampled in its middle, since encoders spend fewer bytes on the first frames.
std::optional<double> adtsSeconds(Source& source, uint64_t frameAt)
{
    uint64_t audio = source.File.Size - frameAt;
    uint64_t from = audio <= source.Budget ? frameAt : frameAt + (audio - source.Budget) / 2;
    Bytes bytes = fetch(source, from, source.Budget);
    auto limit = static_cast<int>(bytes.size());
    AdtsChain chain = adtsChain(bytes, 0, limit);
    if (from == frameAt && chain.Bytes == audio) {
        return ratio(static_cast<double>(chain.Samples), chain.SampleRate); // Every frame was read.
    }
    for (size_t at = 1; chain.Frames < minAdtsFrames && at < std::min(bytes.size(), headLength); ++at) {
        chain = adtsChain(bytes, at, limit);
    }
    if (chain.Frames < minAdtsFrames) {
        return std::nullopt;
    }
    double bytesPerSecond = static_cast<double>(chain.Bytes) * chain.SampleRate / static_cast<double>(chain.Samples);
    return ratio(static_cast<double>(audio), bytesPerSecond);
}

struct OggPage {
    uint64_t Granule;
    uint32_t Serial;
    uint8_t Flags;
    size_t Size;      // Header, segment table and body.
    size_t BodyAt;    // From the page's start.
    uint64_t Packets; // That end on it.
};

// The page whose header and segment table are at at; its body may lie beyond bytes.
std::optional<OggPage> oggPageHead(const Bytes& bytes, size_t at)
{
    if (!has(bytes, at, oggHeaderSize) || !mayBeginOggPage(&bytes[at], oggHeaderSize)) {
        return std::nullopt;
    }
    size_t size = oggPageSize(&bytes[at], bytes.size() - at);
    if (size == 0) {
        return std::nullopt;
    }
    OggPageHeader header = readOggPageHeader(&bytes[at]);
    size_t segments = header.Segments;
    auto table = bytes.begin() + static_cast<ptrdiff_t>(at + oggHeaderSize);
    auto packets =
        std::count_if(table, table + static_cast<ptrdiff_t>(segments), [](uint8_t lacing) { return lacing < 255; });
    return OggPage{
        header.Granule, header.Serial, header.Flags, size, oggHeaderSize + segments, static_cast<uint64_t>(packets)};
}

// The whole page at at, with a checksum that matches.
std::optional<OggPage> oggPage(const Bytes& bytes, size_t at)
{
    std::optional<OggPage> page = oggPageHead(bytes, at);
    if (!page || !has(bytes, at, page->Size) || !oggPageChecksumMatches(&bytes[at], page->Size)) {
        return std::nullopt;
    }
    return page;
}

// The granule position of the last page of the stream that has one, among those whole in tail.
std::optional<uint64_t> lastGranuleIn(const Bytes& tail, uint32_t serial)
{
    std::optional<OggPagePlace> page = lastOggPage(tail, [serial](const OggPageHeader& header) {
        return header.Serial == serial && header.Granule != oggNoGranule;
    });
    return page ? std::optional<uint64_t>(page->Header.Granule) : std::nullopt;
}

// The granule position of the stream's last page that has one, read from the end of the file. Last pages are
// seldom longer than a few KiB, so a short read comes first and all that the budget allows only if need be.
std::optional<uint64_t> lastGranule(Source& source, uint64_t start, uint32_t serial)
{
    uint64_t stream = source.File.Size - start;
    size_t length = static_cast<size_t>(std::min<uint64_t>(stream, 8 * 1024));
    std::optional<uint64_t> granule = lastGranuleIn(fetch(source, source.File.Size - length, length), serial);
    if (!granule && length < stream) {
        length = static_cast<size_t>(std::min<uint64_t>(stream, source.Budget));
        granule = lastGranuleIn(fetch(source, source.File.Size - length, length), serial);
    }
    return granule;
}

// What a stream's first packet says of its samples.
struct OggCodec {
    double Rate = 0;
    uint64_t PreSkip = 0;
    uint64_t PacketSamples = 0; // The most a data packet adds; an Opus packet's own are read from it.
    bool Opus = false;
};

std::optional<OggCodec> oggCodec(const Bytes& bytes, size_t packet)
{
    if (startsWith(bytes, packet, "\x01vorbis") && has(bytes, packet + 28, 1)) {
        // A long block's second half is what each packet adds once the stream has begun.
        return OggCodec{static_cast<double>(littleEndian(&bytes[packet + 12], 4)), 0,
                        (uint64_t{1} << (bytes[packet + 28] >> 4)) / 2, false};
    }
    if (startsWith(bytes, packet, "OpusHead") && has(bytes, packet + 10, 2)) {
        return OggCodec{48000, littleEndian(&bytes[packet + 10], 2), 0, true}; // Granules at 48 kHz, whatever the rate.
    }
    if (startsWith(bytes, packet, "\177FLAC") && startsWith(bytes, packet + 9, "fLaC") && has(bytes, packet + 17, 4)) {
        // STREAMINFO follows: its largest block size, then its rate.
        return OggCodec{static_cast<double>(streamInfoRateAndSamples(bytes, packet + 17) >> 44), 0,
                        bigEndian(&bytes[packet + 19], 2), false};
    }
    return std::nullopt;
}

// The samples of the Opus packet at at, from its table-of-contents byte and, in a packet of many frames, its
// frame count.
uint64_t opusPacketSamples(const Bytes& bytes, size_t at)
{
    if (!has(bytes, at, 1)) {
        return 0;
    }
    static constexpr uint16_t silk[4] = {480, 960, 1920, 2880};
    static constexpr uint16_t celt[4] = {120, 240, 480, 960};
    uint32_t config = bytes[at] >> 3;
    uint64_t frame = config < 12 ? silk[config % 4] : config < 16 ? silk[config % 2] : celt[config % 4];
    uint32_t code = bytes[at] & 3;
    uint64_t frames = code == 0 ? 1 : code < 3 ? 2 : has(bytes, at + 1, 1) ? bytes[at + 1] & 0x3f : 0;
    return frame * frames;
}

// The granule position at which a stream's audio begins: its first data page's less the samples of the packets
// that end there. 0 where the stream begins at its start; more where it was recorded from the middle of a
// broadcast, or cut from a longer stream. bytes begin with the page.
uint64_t oggStart(const OggCodec& codec, const OggPage& page, const Bytes& bytes)
{
    uint64_t perPacket = codec.Opus ? opusPacketSamples(bytes, page.BodyAt) : codec.PacketSamples;
    uint64_t samples = page.Packets * perPacket;
    return page.Granule > samples ? page.Granule - samples : 0;
}

bool isDataGranule(uint64_t granule)
{
    return granule != 0 && granule != oggNoGranule; // Header pages carry 0.
}

// A stream's codec, serial number and start, read from the pages at the file's start. A stream whose header
// pages run beyond those read (a large cover in its comments) is taken to begin at 0.
struct OggHead {
    OggCodec Codec;
    uint32_t Serial = 0;
    uint64_t Start = 0;
    bool OtherStreams = false; // Pages of another serial number came before its first data page.
};

std::optional<OggHead> oggHead(Source& source, uint64_t start, const Bytes& head)
{
    std::optional<OggPage> first = oggPage(head, 0);
    std::optional<OggCodec> codec = first ? oggCodec(head, first->BodyAt) : std::nullopt;
    if (!codec) {
        return std::nullopt;
    }
    OggHead stream{*codec, first->Serial, 0, false};
    uint64_t at = start + first->Size;
    for (int step = 0; step < maxOggHeadPages; ++step) {
        Bytes bytes = fetch(source, at, oggHeaderSize + 255 + 2); // With the first data packet's first bytes.
        std::optional<OggPage> page = oggPageHead(bytes, 0);
        if (!page) {
            break;
        }
        if (page->Serial != stream.Serial) {
            stream.OtherStreams = true;
        } else if (isDataGranule(page->Granule)) {
            stream.Start = oggStart(stream.Codec, *page, bytes);
            break;
        }
        at += page->Size;
    }
    return stream;
}

// Ogg: the samples from the stream's start to its last page's granule position, less Opus's pre-skip.
std::optional<HeaderLength> oggLength(Source& source, uint64_t start, const Bytes& head)
{
    std::optional<OggHead> stream = oggHead(source, start, head);
    std::optional<uint64_t> granule = stream ? lastGranule(source, start, stream->Serial) : std::nullopt;
    if (!granule || *granule <= stream->Start + stream->Codec.PreSkip) {
        return std::nullopt;
    }
    double samples = static_cast<double>(*granule - stream->Start - stream->Codec.PreSkip);
    return stated(ratio(samples, stream->Codec.Rate), !stream->OtherStreams);
}

// One link of a chain: a group of streams that begin together, of which the first whose codec is known is the
// audio.
struct OggLink {
    std::optional<OggCodec> Codec;
    uint32_t Serial = 0;
    std::optional<uint64_t> Start;
    uint64_t Last = 0;
};

double oggLinkSeconds(const OggLink& link)
{
    uint64_t begins = link.Codec && link.Start ? *link.Start + link.Codec->PreSkip : 0;
    return link.Codec && link.Last > begins ? static_cast<double>(link.Last - begins) / link.Codec->Rate : 0;
}

// What a walk through an Ogg file has found up to a page.
struct OggWalk {
    double Seconds = 0; // Of the links before the current one.
    int Links = 0;
    bool OtherStreams = false;
    bool Beginning = false; // Among a link's beginning-of-stream pages.
    OggLink Link;
};

// The page, with bytes from its start, in the walk: a beginning-of-stream page after others begins a link.
void walkOggPage(OggWalk& walk, const OggPage& page, const Bytes& bytes)
{
    bool begins = (page.Flags & oggBeginsStream) != 0;
    if (begins && !walk.Beginning) {
        walk.Seconds += oggLinkSeconds(walk.Link);
        walk.Links += 1;
        walk.Link = OggLink{};
    }
    walk.Beginning = begins;
    OggLink& link = walk.Link;
    if (begins && !link.Codec) {
        link.Codec = oggCodec(bytes, page.BodyAt);
        link.Serial = page.Serial;
    } else if (page.Serial != link.Serial) {
        walk.OtherStreams = true;
    } else if (link.Codec && isDataGranule(page.Granule)) {
        link.Start = link.Start ? *link.Start : oggStart(*link.Codec, page, bytes);
        link.Last = page.Granule;
    }
}

struct Box {
    uint64_t BodyAt;
    uint64_t BodySize;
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

// How long a track waits before it plays, in the movie's timescale: the empty edits (media time -1) that begin
// its edit list. A stream cut from a broadcast keeps its first time stamp so; it is not audio.
uint64_t leadingEmptyEdits(Source& source, const Box& track)
{
    std::optional<Box> edits = findBox(source, track.BodyAt, track.BodyAt + track.BodySize, "edts");
    std::optional<Box> list =
        edits ? findBox(source, edits->BodyAt, edits->BodyAt + edits->BodySize, "elst") : std::nullopt;
    if (!list) {
        return 0;
    }
    Bytes body = fetch(source, list->BodyAt, static_cast<size_t>(std::min<uint64_t>(list->BodySize, 8 + 4 * 20)));
    bool longFields = has(body, 0, 1) && body[0] == 1;
    size_t entrySize = longFields ? 20 : 12;
    size_t fieldSize = longFields ? 8 : 4;
    uint64_t entries = has(body, 4, 4) ? bigEndian(&body[4], 4) : 0;
    uint64_t empty = 0;
    for (size_t at = 8; entries > 0 && has(body, at, entrySize); at += entrySize, --entries) {
        if (bigEndian(&body[at + fieldSize], fieldSize) != (longFields ? ~uint64_t{0} : 0xffffffff)) {
            break;
        }
        empty += bigEndian(&body[at], fieldSize);
    }
    return empty;
}

// MP4: `moov` (often after a large `mdat`), inside it `mvhd`: duration over timescale, less the time before the
// first track plays.
std::optional<double> mp4Seconds(Source& source, uint64_t start)
{
    std::optional<Box> movie = findBox(source, start, source.File.Size, "moov");
    uint64_t movieEnd = movie ? movie->BodyAt + movie->BodySize : 0;
    std::optional<Box> header = movie ? findBox(source, movie->BodyAt, movieEnd, "mvhd") : std::nullopt;
    if (!header) {
        return std::nullopt;
    }
    Bytes body = fetch(source, header->BodyAt, std::min<uint64_t>(header->BodySize, 32));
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
    std::optional<Box> track = findBox(source, movie->BodyAt, movieEnd, "trak");
    uint64_t waiting = track ? leadingEmptyEdits(source, *track) : 0;
    if (waiting >= duration) {
        return std::nullopt;
    }
    return ratio(static_cast<double>(duration - waiting), static_cast<double>(bigEndian(&body[timescaleAt], 4)));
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
    uint64_t end = start + std::min(headerSize, source.File.Size - start);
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

// Streams of frames may begin with some junk: the first frame within the head, found by sync.
std::optional<HeaderLength> scanForFrames(Source& source, uint64_t start, const Bytes& head, std::string_view format)
{
    for (size_t at = 0; at < head.size(); ++at) {
        if (format == ".mp3") {
            if (std::optional<MpegFrame> frame = chainedMpegFrame(head, at)) {
                return mpegLength(source, start + at, *frame);
            }
        } else if (adtsChain(head, at, 2).Frames == 2) {
            return stated(adtsSeconds(source, start + at), false);
        }
    }
    return std::nullopt;
}

// The length of what follows the ID3v2 tags that may begin the file; head and container as read
// at its start.
std::optional<HeaderLength> lengthAfterTags(Source& source, Bytes head, Container container, std::string_view format)
{
    uint64_t start = 0;
    // Some writers stack more than one tag.
    for (int tag = 0; tag < 4 && container == Container::Id3; ++tag) {
        start += id3TagSize(*id3Header(head));
        head = fetch(source, start, headLength);
        container = sniffContainer(head);
    }
    switch (container) {
    case Container::Wav: return wavLength(source, start);
    case Container::Flac: return stated(flacSeconds(head), true);
    case Container::Ogg: return oggLength(source, start, head);
    case Container::Mp4: return stated(mp4Seconds(source, start), true);
    case Container::Asf: return stated(asfSeconds(source, start), true);
    case Container::Mpeg: return mpegLength(source, start, *mpegFrame(head, 0));
    case Container::Adts: return stated(adtsSeconds(source, start), false);
    case Container::Id3:
    case Container::Unknown: break;
    }
    if (format == ".mp3" || format == ".aac") {
        return scanForFrames(source, start, head, format);
    }
    return std::nullopt;
}

// The file at path, open, when it is a regular file (symbolic links followed) and not empty; its
// type is looked up first unless seenRegular.
std::optional<RegularFile> openMeasurable(const std::string& path, bool seenRegular)
{
    if (!seenRegular && !namesRegularFile(path)) {
        return std::nullopt;
    }
    std::optional<RegularFile> file = openRegularFile(path);
    return file && file->Size != 0 ? std::move(file) : std::nullopt;
}

} // namespace

HeaderLook headerLook(const ReadAt& read, uint64_t size, std::string_view format)
{
    MediaFile file{read, size};
    Source source{file, readBudget, 0, {}};
    Bytes head = fetch(source, 0, headLength);
    Container found = sniffContainer(head);
    return HeaderLook{lengthAfterTags(source, std::move(head), found, format), found};
}

std::optional<HeaderLength> headerLength(const ReadAt& read, uint64_t size, std::string_view format)
{
    return headerLook(read, size, format).Length;
}

std::optional<HeaderLength> walkedOggLength(const ReadAt& read, uint64_t size)
{
    MediaFile file{read, size};
    OggWalk walk;
    uint64_t at = 0;
    while (at < size) {
        Bytes bytes = readBytes(file, at, oggHeaderSize + 255 + 64); // With the first bytes of the page's first packet.
        std::optional<OggPage> page = oggPageHead(bytes, 0);
        if (!page || page->Size > size - at) {
            return std::nullopt; // Not read through: what lies beyond could be anything.
        }
        walkOggPage(walk, *page, bytes);
        at += page->Size;
    }
    walk.Seconds += oggLinkSeconds(walk.Link);
    return stated(sane(walk.Seconds), walk.Links == 1 && !walk.OtherStreams);
}

std::optional<HeaderLength> fileWalkedOggLength(const std::string& path)
{
    std::optional<RegularFile> file = openMeasurable(path, false);
    return file ? walkedOggLength(fileReader(file->Fd.get(), path), file->Size) : std::nullopt;
}

HeaderLook fileHeaderLook(const std::string& path, std::string_view format, bool seenRegular)
{
    std::optional<RegularFile> file = openMeasurable(path, seenRegular);
    return file ? headerLook(fileReader(file->Fd.get(), path), file->Size, format) : HeaderLook{};
}

std::optional<HeaderLength> fileHeaderLength(const std::string& path, std::string_view format, bool seenRegular)
{
    return fileHeaderLook(path, format, seenRegular).Length;
}
