/*
 * Keeps a note of a file's origin in its Opus comment header as four KEY=value comments, and can
 * later flip one word of it in place. For writing, a record becomes comments placed at the head of
 * a list. For reading, the header packet comes through a reader, its list is parsed, and the
 * record is rebuilt only when all four values are present and well formed. The flip finds where
 * the value lies in the packet, maps that to a page, patches a copy of the page, renews its
 * checksum and writes it over the old one.
 */
#include "media/source_record.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <unistd.h>

#include "media/ogg_stream.h"
#include "media/vorbis_comments.h"
#include "support/read_only_file.h"
#include "support/system_error.h"

namespace {

constexpr std::string_view sourceKey = "KALVON_SOURCE";
constexpr std::string_view statKey = "KALVON_SOURCE_STAT";
constexpr std::string_view settingsKey = "KALVON_SETTINGS";
constexpr std::string_view originalKey = "KALVON_ORIGINAL";
// placeSourceRecord clears old comments by this list, so a key added to sourceRecordComments has
// to be added here too, or stale copies of it would stay behind.
constexpr std::string_view recordKeys[] = {sourceKey, statKey, settingsKey, originalKey};

// The value of the first comment of key, if there is one.
std::optional<std::string_view> valueOf(const std::vector<std::string>& comments, std::string_view key)
{
    for (const std::string& comment : comments) {
        if (commentHasKey(comment, key)) {
            // The key match guarantees a '=' right after the key, so this start is within the
            // text; "KEY=" gives an empty value. The view points into comments and must not
            // outlive them.
            return std::string_view(comment).substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

bool parseDecimal(std::string_view text, int64_t& value)
{
    if (text.empty() || text[0] == '+') {
        return false;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up: "12x" stops at the x and is refused, as is a number too
    // large for 64 bits.
    return error == std::errc{} && end == text.data() + text.size();
}

// "SIZE MTIME_NS", a size of no less than zero.
bool parseStat(std::string_view text, SourceRecord& record)
{
    // "120 -5" gives size 120 and time -5, as only the size must not be negative. A second blank
    // ends up in the time's text and fails there. On failure record may be half filled, so the
    // caller drops it.
    size_t blank = text.find(' ');
    return blank != std::string_view::npos && parseDecimal(text.substr(0, blank), record.SourceSize) &&
           record.SourceSize >= 0 && parseDecimal(text.substr(blank + 1), record.SourceModifiedNs);
}

// Where the value of the comment at index lies in its packet: after "OpusTags", the vendor and
// the count, and each earlier comment behind its length.
size_t valueOffset(const VorbisComments& comments, size_t index, std::string_view key)
{
    // With a vendor of 5 bytes, the list's first comment starts at 8 + 4 + 5 + 4 = 21; behind its
    // length, the 15 letters of KALVON_ORIGINAL and the '=', the value starts at 41.
    size_t at = 8 + 4 + comments.Vendor.size() + 4;
    for (size_t i = 0; i < index; ++i) {
        at += 4 + comments.Comments[i].size();
    }
    return at + 4 + key.size() + 1;
}

// The page of tags whose body holds packet bytes [at, at + size), and where they begin in it;
// nothing when they lie across two pages.
std::optional<size_t> pageOf(const std::vector<Bytes>& pages, size_t& at, size_t size)
{
    // Takes the page bodies as the packet's bytes laid end to end from its start. Each page passed
    // takes its body off at: with bodies of 100 and 200 bytes, packet offset 130 is byte 30 of the
    // second body.
    for (size_t p = 0; p < pages.size(); ++p) {
        // The segment table, one byte for each segment, lies between the fixed header and the
        // body.
        size_t bodyAt = oggHeaderSize + pages[p][oggSegmentsAt];
        size_t body = pages[p].size() - bodyAt;
        if (at < body) {
            if (body - at < size) {
                return std::nullopt;
            }
            // From here at counts from the start of the page, header included, which is what the
            // caller patches by.
            at += bodyAt;
            return p;
        }
        at -= body;
    }
    return std::nullopt;
}

void writeChecksum(Bytes& page)
{
    // Ogg computes the checksum with its own field set to zero, so the old value must go before
    // the sum is taken. The new one is stored lowest byte first.
    std::fill(page.begin() + oggChecksumAt, page.begin() + oggChecksumAt + 4, 0);
    uint32_t crc = oggChecksum(0, page.data(), page.size());
    for (size_t i = 0; i < 4; ++i) {
        page[oggChecksumAt + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

} // namespace

std::vector<std::string> sourceRecordComments(const SourceRecord& record)
{
    return {
        std::string(sourceKey) + "=" + record.Source,
        std::string(statKey) + "=" + std::to_string(record.SourceSize) + " " + std::to_string(record.SourceModifiedNs),
        std::string(settingsKey) + "=" + record.Settings,
        std::string(originalKey) + "=" + (record.OriginalGone ? "gone" : "kept"),
    };
}

void placeSourceRecord(std::vector<std::string>& comments, const SourceRecord& record)
{
    // Old records go before the new one is inserted; the other way round, this would erase the new
    // comments as well.
    std::erase_if(comments, [](const std::string& comment) { return isSourceRecordComment(comment); });
    std::vector<std::string> first = sourceRecordComments(record);
    comments.insert(comments.begin(), first.begin(), first.end());
}

std::optional<SourceRecord> findSourceRecord(const std::vector<std::string>& comments)
{
    std::optional<std::string_view> source = valueOf(comments, sourceKey);
    std::optional<std::string_view> stat = valueOf(comments, statKey);
    std::optional<std::string_view> settings = valueOf(comments, settingsKey);
    std::optional<std::string_view> original = valueOf(comments, originalKey);
    SourceRecord record;
    // Source must not be empty, but Settings may be. The words "kept" and "gone" count only in
    // lower case, although the keys match in any case.
    if (!source || source->empty() || !stat || !parseStat(*stat, record) || !settings || !original ||
        (*original != "kept" && *original != "gone")) {
        return std::nullopt;
    }
    record.Source = *source;
    record.Settings = *settings;
    record.OriginalGone = *original == "gone";
    return record;
}

bool isSourceRecordComment(std::string_view comment)
{
    return std::any_of(std::begin(recordKeys), std::end(recordKeys),
                       [&](std::string_view key) { return commentHasKey(comment, key); });
}

Result<std::optional<SourceRecord>> readSourceRecord(const ReadAt& read, const std::string& name)
{
    Result<OpusTags> tags = readOpusTags(read);
    if (tags.error()) {
        // A failed read names the file already; a fault of the stream does not.
        const std::string& text = tags.error()->Text;
        // This depends on the wording of readOpusTags: a text gets the name put before it only if
        // it opens with exactly "the stream ".
        return Error{text.starts_with("the stream ") ? name + ": " + text : text};
    }
    std::optional<VorbisComments> comments = opusTagsComments(tags.value().Packet);
    if (!comments) {
        return Error{name + ": the stream has a comment header whose lengths do not fit"};
    }
    // A list without a usable record is no error: the result then holds an empty optional.
    return findSourceRecord(comments->Comments);
}

Result<std::optional<SourceRecord>> readSourceRecord(int fd, const std::string& name)
{
    return readSourceRecord(fileReader(fd, name), name);
}

// Prepares the flip but writes nothing to the file; markOriginalGone does the writing.
Result<std::optional<PageOverwrite>> originalGonePage(int fd, const std::string& name)
{
    Result<OpusTags> tags = readOpusTags(fileReader(fd, name));
    if (tags.error()) {
        return *tags.error();
    }
    std::optional<VorbisComments> comments = opusTagsComments(tags.value().Packet);
    std::optional<SourceRecord> record = comments ? findSourceRecord(comments->Comments) : std::nullopt;
    if (!record) {
        return Error{"it has no record of its source"};
    }
    if (record->OriginalGone) {
        return std::optional<PageOverwrite>{};
    }
    const std::vector<std::string>& list = comments->Comments;
    // This search cannot come up empty, since findSourceRecord has just found the key. Both take
    // the first match, so the value patched is the one that was read.
    auto original = std::find_if(list.begin(), list.end(),
                                 [](const std::string& comment) { return commentHasKey(comment, originalKey); });
    size_t at = valueOffset(*comments, static_cast<size_t>(original - list.begin()), originalKey);
    std::vector<Bytes> pages;
    for (const PagePlace& place : tags.value().Pages) {
        Bytes page(place.Size);
        Result<size_t> count = readFullyAt(fd, place.Offset, page.data(), page.size(), name);
        // A short count means the file now ends before a page that readOpusTags had located.
        if (count.error() || count.value() != page.size()) {
            return count.error() ? *count.error() : Error{name + " changed while it was read"};
        }
        pages.push_back(std::move(page));
    }
    // at goes in as an offset in the packet and comes back as one in the page; 4 is the length of
    // both "kept" and "gone".
    std::optional<size_t> page = pageOf(pages, at, 4);
    if (!page) {
        return Error{"its record lies across two pages"};
    }
    PageOverwrite overwrite{tags.value().Pages[*page].Offset, std::move(pages[*page])};
    // As both words have the same length, the comment's length, the segment table and the later
    // pages stay valid, and only the checksum has to be renewed.
    std::copy_n("gone", 4, overwrite.Page.begin() + static_cast<ptrdiff_t>(at));
    writeChecksum(overwrite.Page);
    return std::optional<PageOverwrite>{std::move(overwrite)};
}

MaybeError markOriginalGone(int fd, const std::string& name)
{
    Result<std::optional<PageOverwrite>> overwrite = originalGonePage(fd, name);
    // When the record says gone already, error() is empty too, so the call succeeds without a
    // write.
    if (overwrite.error() || !overwrite.value()) {
        return overwrite.error();
    }
    const PageOverwrite& page = *overwrite.value();
    // One write: a page is far below what a file system writes at once, and a torn one fails its checksum.
    ssize_t written = 0;
    // A pwrite that fails with EINTR has written nothing, so the same page can be sent again from
    // its start.
    do {
        written = pwrite(fd, page.Page.data(), page.Page.size(), static_cast<off_t>(page.Offset));
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        return Error{errnoText(errno)};
    }
    if (static_cast<size_t>(written) != page.Page.size()) {
        return Error{"the page was written only in part"};
    }
    // Success is reported only after the sync, because OriginalRemover goes on towards removing
    // the original on the strength of it.
    if (fdatasync(fd) != 0) {
        return Error{errnoText(errno)};
    }
    return std::nullopt;
}
