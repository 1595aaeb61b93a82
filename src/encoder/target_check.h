#pragma once

#include <optional>
#include <string>

#include "media/audio_duration.h"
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

// Whether a target of targetSeconds is as long as its input, where the input's header states
// its length outright; off by more than max(0.5 s, 1%) it fails "output TARGET is 0.84 s long,
// but INPUT says 90.00 s". An estimate is not compared.
MaybeError checkLength(double targetSeconds, const HeaderLength& input, const std::string& target,
                       const std::string& inputPath);
