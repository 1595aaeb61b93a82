#pragma once

#include <string>
#include <vector>

#include "cli/config.h"
#include "discovery/audio_file.h"
#include "support/error.h"

// What the batch will do with one file: encode it into target, or refuse with the reason.
struct PlannedConversion {
    std::string target;
    MaybeError refusal;
};

// Claims targets in list order so that no encoder writes over an input of the list (also
// under another spelling of its path) or over a target another file claimed first.
std::vector<PlannedConversion> planTargets(const std::vector<AudioFile>& files, const Config& config);
