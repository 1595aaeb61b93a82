#pragma once

#include <string>
#include <vector>

#include "cli/config.h"

// The encoder's arguments after its own name, for one input and its target.
std::vector<std::string> encoderArguments(const std::string& inputPath, const std::string& outputPath,
                                          const Config& config);
