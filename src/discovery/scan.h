#pragma once

#include <string>
#include <vector>

#include "cli/config.h"
#include "discovery/audio_file.h"
#include "support/result.h"

// What the walk reads of a run's settings, made once per run from its Config.
struct WalkSettings {
    std::string InputDir;  // The root, as given.
    std::string OutputDir; // Exactly "." is beside each input.
    bool Recursive = true;
    std::vector<std::string> Exclude; // Shell patterns.
    std::vector<std::string> Copied;  // Extensions of the files copied as they are (see copyExtensions).
};

WalkSettings walkSettingsOf(const Config& config);

// Every entry under InputDir whose extension, in lower case, is a supported format or one of
// Copied, in walk order, but those that an Exclude pattern leaves out. The paths of those,
// which no target may overwrite all the same, go to leftOut when it is given. The output
// directory is not walked when it lies inside.
Result<std::vector<AudioFile>> scanAudioFiles(const WalkSettings& walk, std::vector<std::string>* leftOut = nullptr);
