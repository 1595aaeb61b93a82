#pragma once

#include <string>
#include <string_view>

#include "cli/config.h"

// The file that converting inputPath writes: beside the input when OutputDir is exactly ".",
// otherwise directly inside OutputDir.
std::string getOutputPath(std::string_view inputPath, const Config& config);
