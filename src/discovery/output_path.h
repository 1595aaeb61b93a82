#pragma once

#include <string>
#include <string_view>

#include "cli/config.h"

// The file that converting inputPath writes: beside the input when OutputDir is exactly ".",
// otherwise directly inside OutputDir.
std::string getOutputPath(std::string_view inputPath, const Config& config);

// Whether a target found at its path may be replaced: beside its input its name says it is that
// input's conversion; flat in one directory it may be another's.
bool replacesEarlierTargets(const Config& config);
