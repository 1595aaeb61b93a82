#include "media/base64.h"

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

std::string base64Encode(const Bytes& data)
{
    std::string text;
    text.reserve((data.size() + 2) / 3 * 4);
    for (size_t at = 0; at < data.size(); at += 3) {
        size_t count = std::min<size_t>(3, data.size() - at);
        uint32_t group = uint32_t{data[at]} << 16;
        group |= count > 1 ? uint32_t{data[at + 1]} << 8 : 0;
        group |= count > 2 ? uint32_t{data[at + 2]} : 0;
        for (size_t i = 0; i < 4; ++i) {
            text += i <= count ? alphabet[group >> (18 - 6 * i) & 63] : '=';
        }
    }
    return text;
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
        size_t padding = last ? (text[at + 3] == '=') + (text[at + 2] == '=' && text[at + 3] == '=') : 0;
        uint32_t group = 0;
        for (size_t i = 0; i < 4; ++i) {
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
