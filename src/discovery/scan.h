#pragma once

#include <vector>

#include "cli/config.h"
#include "discovery/audio_file.h"
#include "support/result.h"

// Every entry under InputDir whose extension, in lower case, is a supported format or one that
// CopyExtensions names, in walk order, but those that an -exclude pattern leaves out. The paths
// of those, which no target may overwrite all the same, go to leftOut when it is given. The
// output directory is not walked when it lies inside.
Result<std::vector<AudioFile>> scanAudioFiles(const Config& config, std::vector<std::string>* leftOut = nullptr);
