#pragma once

#include <optional>
#include <string>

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
