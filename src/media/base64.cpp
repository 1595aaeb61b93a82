/*
 * Turns bytes into base64 and back. Encoding goes through appendBase64, which can produce any
 * stretch of the text by working out the group of three bytes behind it; base64Encode asks it for
 * the whole. Decoding looks characters up in a table built at compile time from the same alphabet.
 */
#include "media/base64.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int notBase64 = -1;

constexpr std::array<int, 256> makeValues()
{
    std::array<int, 256> values{};
    values.fill(notBase64);
    for (size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<uint8_t>(alphabet[i])] = static_cast<int>(i);
    }
    return values;
}

constexpr std::array<int, 256> values = makeValues();

} // namespace

size_t base64Size(size_t bytes)
{
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
    return (bytes + 2) / 3 * 4;
}

void appendBase64(Bytes& out, const uint8_t* data, size_t size, size_t from, size_t count)
{
    size_t at = out.size();
    out.resize(at + count);
    uint8_t* into = out.data() + at;
    // Only the first group can start midway: from = 6 begins at group 1, character 2. The range
    // must lie within base64Size(size), or the group would start beyond the data.
    for (size_t group = from / 4, skip = from % 4; count > 0; ++group, skip = 0) {
        const uint8_t* bytes = data + group * 3;
        size_t have = std::min<size_t>(3, size - group * 3);
        uint32_t value = uint32_t{bytes[0]} << 16;
        value |= have > 1 ? uint32_t{bytes[1]} << 8 : 0;
        value |= have > 2 ? uint32_t{bytes[2]} : 0;
        // A group of n bytes fills n + 1 characters, and "=" the rest.
        for (size_t i = skip; i < 4 && count > 0; ++i, --count) {
            *into++ = static_cast<uint8_t>(i <= have ? alphabet[value >> (18 - 6 * i) & 63] : '=');
        }
    }
}

std::string base64Encode(const Bytes& data)
{
    Bytes text;
    appendBase64(text, data.data(), data.size(), 0, base64Size(data.size()));
    return std::string(text.begin(), text.end());
}

std::optional<Bytes> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    Bytes data;
    data.reserve(text.size() / 4 * 3);
    for (size_t at = 0; at < text.size(); at += 4) {
        bool last = at + 4 == text.size();
        // Padding is recognised in the last group only; an "=" elsewhere is not in the table and
        // fails the decoding.
        size_t padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=' && text[at + 3] == '=') : 0;
        uint32_t group = 0;
        for (size_t i = 0; i < 4; ++i) {
            // Padding counts as zero bits: "TQ==" gives 0x4d0000, of which one byte is kept.
            int value = i < 4 - padding ? values[static_cast<uint8_t>(text[at + i])] : 0;
            if (value == notBase64) {
                return std::nullopt;
            }
            group = group << 6 | static_cast<uint32_t>(value);
        }
        for (size_t i = 0; i < 3 - padding; ++i) {
            data.push_back(static_cast<uint8_t>(group >> (16 - 8 * i)));
        }
    }
    return data;
}
