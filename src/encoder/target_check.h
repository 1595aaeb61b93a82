#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "media/audio_duration.h"
#include "media/read_at.h"
#include "support/result.h"

// What a whole target holds.
struct TargetStream {
    std::optional<double> Seconds; // Of audio; unknown unless the stream is Opus.
};

// Whether the file open at fd, called name in messages, is a whole target: a regular file
// holding one complete Ogg stream, as both formats are. Errors read "output NAME is empty",
// "output NAME is not an Ogg stream" and the like.
Result<TargetStream> checkTarget(int fd, const std::string& name);

// The same for the file at path, which fails "output PATH is missing" when there is none.
Result<TargetStream> checkTargetFile(const std::string& path);

// Whether a target of targetSeconds is as long as its input says. Where the input's header states its length
// outright, off by more than max(0.5 s, 1%) fails "output TARGET is 0.84 s long, but INPUT says 90.00 s"; where
// it is an estimate, shorter than 90% or longer than 110% of it and more than 2 s off fails "output TARGET is
// 0.84 s long, but INPUT suggests about 90.00 s".
MaybeError checkLength(double targetSeconds, const HeaderLength& input, const std::string& target,
                       const std::string& inputPath);

// More than the largest Ogg page (65,307 bytes), so each end of a target holds a whole page.
constexpr size_t targetEndSize = 1 << 16;

// Whether the target, open as file, shows at its two ends a whole Opus stream as long as its
// input says: its first page (in head, its first targetEndSize bytes, read already) begins the
// stream, an end-of-stream page of that stream ends the file, and where the header of the input
// at inputPath (of inputFormat) states or suggests a length, the target's is as long
// (checkInputLength). Of the rest only the last targetEndSize bytes are read.
bool endsShowWholeTarget(const MediaFile& file, const Bytes& head, const std::string& target,
                         const std::string& inputPath, std::string_view inputFormat);

// checkLength, but where the target is not as long, an Ogg input is read page by page to its end and compared
// so: the ends of a chain of streams tell only its last stream's length.
MaybeError checkInputLength(double targetSeconds, const HeaderLength& input, const std::string& target,
                            const std::string& inputPath);
