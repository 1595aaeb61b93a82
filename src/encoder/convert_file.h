#pragma once

#include <string>

#include "cli/config.h"
#include "support/error.h"

// Runs ffmpeg, looked up anew on PATH, to encode inputPath into outputPath, and checks that
// the target it left is whole. The error reads "ffmpeg conversion failed: REASON".
MaybeError convertFile(const std::string& inputPath, const std::string& outputPath, const Config& config);
