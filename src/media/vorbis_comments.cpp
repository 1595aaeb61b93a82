/*
 * Converts a comment list between its packed bytes and a structure, and compares keys without
 * regard to ASCII letter case. Parsing moves one position forward through the data, checks each
 * length against what is left before using it, and gives up the whole list when one does not fit.
 * Serializing writes the same layout, so an unchanged list comes out byte for byte as it went in.
 */
#include "media/vorbis_comments.h"

#include "support/byte_order.h"

namespace {

// Reads one length-prefixed text at at, advancing at.
std::optional<std::string> lengthPrefixed(const uint8_t* data, size_t size, size_t& at)
{
    // at never passes size, so the subtraction cannot wrap.
    if (size - at < 4) {
        return std::nullopt;
    }
    uint64_t length = littleEndian(data + at, 4);
    at += 4;
    // Compared with what is left rather than by adding to at, so a huge length cannot overflow the
    // sum.
    if (length > size - at) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(data + at), length);
    at += length;
    return text;
}

void appendLengthPrefixed(Bytes& bytes, std::string_view text)
{
    for (size_t i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(text.size() >> (8 * i)));
    }
    bytes.insert(bytes.end(), text.begin(), text.end());
}

char lowerAscii(char c)
{
    // Bytes outside A to Z, those of UTF-8 text included, pass unchanged whatever the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::optional<VorbisComments> parseVorbisComments(const uint8_t* data, size_t size)
{
    size_t at = 0;
    std::optional<std::string> vendor = lengthPrefixed(data, size, at);
    if (!vendor || size - at < 4) {
        return std::nullopt;
    }
    uint64_t count = littleEndian(data + at, 4);
    at += 4;
    // Each comment takes at least its length's four bytes: a larger count is a lie.
    if (count > (size - at) / 4) {
        return std::nullopt;
    }
    VorbisComments comments{*vendor, {}, {}};
    // The check above bounds this: 40 bytes left allow at most 10 comments.
    comments.Comments.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        std::optional<std::string> comment = lengthPrefixed(data, size, at);
        if (!comment) {
            return std::nullopt;
        }
        comments.Comments.push_back(std::move(*comment));
    }
    comments.Rest.assign(data + at, data + size);
    return comments;
}

Bytes serializeVorbisComments(const VorbisComments& comments)
{
    Bytes bytes;
    appendLengthPrefixed(bytes, comments.Vendor);
    for (size_t i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(comments.Comments.size() >> (8 * i)));
    }
    for (const std::string& comment : comments.Comments) {
        appendLengthPrefixed(bytes, comment);
    }
    bytes.insert(bytes.end(), comments.Rest.begin(), comments.Rest.end());
    return bytes;
}

bool commentHasKey(std::string_view comment, std::string_view key)
{
    // The size test makes the index valid. "TITLE=x" has the key "title" but not "TIT", as the '='
    // must follow the key at once.
    return comment.size() > key.size() && comment[key.size()] == '=' && commentKeyBeginsWith(comment, key);
}

bool commentKeyBeginsWith(std::string_view comment, std::string_view prefix)
{
    // Only the part before '=' counts, or the whole text when there is none. This also keeps the
    // loop's index within comment.
    if (comment.substr(0, comment.find('=')).size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(comment[i]) != lowerAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}
