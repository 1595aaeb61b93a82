#pragma once

#include <vector>

#include "cli/config.h"
#include "discovery/audio_file.h"
#include "support/error.h"

struct ScanResult {
    std::vector<AudioFile> files; // In walk order; of no use when error is set.
    MaybeError error;
};

// Every entry under InputDir whose extension, in lower case, is a supported format.
ScanResult scanAudioFiles(const Config& config);
