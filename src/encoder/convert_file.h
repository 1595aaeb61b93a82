#pragma once

#include <string>

#include "cli/config.h"
#include "support/error.h"

// Runs ffmpeg, looked up anew on PATH, to encode inputPath into outputPath, checks that
// the target it left is whole, and puts the input's cover into it. The error reads "ffmpeg conversion failed: REASON".
MaybeError convertFile(const std::string& inputPath, const std::string& outputPath, const Config& config);
