/*
 * Turns ReplayGain texts and measured loudness into whole 256ths of a decibel and rewrites a
 * comment list with them. Both sources end in q78, which rounds and refuses what 16 bits cannot
 * hold, so a gain out of range counts as no gain.
 */
#include "media/r128_gains.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "media/vorbis_comments.h"

namespace {

std::optional<int> q78(double decibels)
{
    double steps = std::round(256 * decibels);
    // Checked before the cast, which is undefined for a value that int cannot hold. 128 dB would
    // be 32768 steps, one too many.
    if (!std::isfinite(steps) || steps < INT16_MIN || steps > INT16_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(steps);
}

std::string_view withoutBlanks(std::string_view text)
{
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    return first == std::string_view::npos ? std::string_view{} : text.substr(first, last - first + 1);
}

bool isDecibelUnit(std::string_view text)
{
    return text.empty() ||
           (text.size() == 2 && (text[0] == 'd' || text[0] == 'D') && (text[1] == 'b' || text[1] == 'B'));
}

// The first value of key among comments that reads as a gain.
std::optional<int> convertedGain(const std::vector<std::string>& comments, std::string_view key)
{
    // A value that does not parse is passed over, so a later duplicate of the key can still supply
    // the gain.
    for (const std::string& comment : comments) {
        if (commentHasKey(comment, key)) {
            if (std::optional<int> gain = r128FromReplayGain(std::string_view(comment).substr(key.size() + 1))) {
                return gain;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<int> r128FromReplayGain(std::string_view text)
{
    text = withoutBlanks(text);
    // Without this, dropping the plus below would let "+-3" through as -3. The plus has to go
    // because from_chars does not accept one.
    if (text.starts_with("+-")) {
        return std::nullopt;
    }
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    double decibels = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), decibels, std::chars_format::fixed);
    // Only blanks and an optional dB may follow the number. Fixed format stops at an exponent, so
    // "1e2" leaves "e2" and is refused.
    if (error != std::errc{} || !isDecibelUnit(withoutBlanks(text.substr(static_cast<size_t>(end - text.data()))))) {
        return std::nullopt;
    }
    // The 5 dB lie between the two reference levels: "-7.50 dB" becomes -12.5 dB, stored as -3200.
    return q78(decibels - 5);
}

std::optional<int> r128FromLoudness(double lufs)
{
    return q78(-23 - lufs);
}

void convertGains(std::vector<std::string>& comments, std::optional<double> measuredLoudness)
{
    // Both gains are read before the erase below removes their source comments.
    std::optional<int> track = convertedGain(comments, "REPLAYGAIN_TRACK_GAIN");
    std::optional<int> album = convertedGain(comments, "REPLAYGAIN_ALBUM_GAIN");
    // A measured loudness whose gain does not fit leaves the converted track gain in place.
    if (std::optional<int> measured = measuredLoudness ? r128FromLoudness(*measuredLoudness) : std::nullopt) {
        track = measured;
    }
    // An R128 comment already there goes only if a new value will replace it; otherwise it stays.
    std::erase_if(comments, [&](const std::string& comment) {
        return commentKeyBeginsWith(comment, "REPLAYGAIN_") || (track && commentHasKey(comment, "R128_TRACK_GAIN")) ||
               (album && commentHasKey(comment, "R128_ALBUM_GAIN"));
    });
    if (track) {
        comments.push_back("R128_TRACK_GAIN=" + std::to_string(*track));
    }
    if (album) {
        comments.push_back("R128_ALBUM_GAIN=" + std::to_string(*album));
    }
}
