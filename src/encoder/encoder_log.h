#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The end of what an encoder wrote on its standard error. Memory stays bounded however much
// it writes: only the last limit bytes or so are kept, from a line's start where one is in them.
struct EncoderLog {
    std::string Tail;
    size_t Limit = 8 * 1024;
};

void appendEncoderLog(EncoderLog& log, std::string_view bytes);

// The encoder's own words for why it failed, as one line of at most 200 bytes (a long one loses
// its middle), with the temporary's path (when given) written as the target's; empty when it
// said nothing to the point. Its report (banner, stream listing, progress statistics, the loudness
// summary) and its closing summary ("Conversion failed!") are not words for a reason.
std::string encoderReason(std::string_view log, std::string_view temporaryPath, std::string_view targetPath);

// The integrated loudness in LUFS that the summary of ffmpeg's ebur128 filter states ("I: -21.8
// LUFS"), the last one in log; nothing without one, or for silence: ffmpeg 5.1 states -70.0, its
// absolute gate, when no block of the audio reached it.
std::optional<double> integratedLoudness(std::string_view log);
