#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Opus players read the gains of RFC 7845, R128_TRACK_GAIN and R128_ALBUM_GAIN: decimal Q7.8
// integers (256ths of a dB, 16 bits) relative to -23 LUFS. ReplayGain's reference is -18 LUFS,
// and Opus files should not carry its comments.

// round(256 x (gain - 5)) for a ReplayGain text such as "-7.50 dB" or "+2.1"; nothing for a text
// that is no such number, or a gain beyond 16 bits.
std::optional<int> r128FromReplayGain(std::string_view text);

// round(256 x (-23 - lufs)): what brings audio of this integrated loudness to -23 LUFS.
std::optional<int> r128FromLoudness(double lufs);

// The comments with ReplayGain made R128: REPLAYGAIN_TRACK_GAIN and REPLAYGAIN_ALBUM_GAIN (keys
// in any case) become R128_TRACK_GAIN and R128_ALBUM_GAIN, a measured loudness gives the track
// gain in place of the converted one, each gain written replaces one of its name there was, and
// no REPLAYGAIN_* comment stays (their peaks included).
void convertGains(std::vector<std::string>& comments, std::optional<double> measuredLoudness);
