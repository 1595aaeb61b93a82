#pragma once

#include <vector>

#include "cli/config.h"
#include "discovery/audio_file.h"
#include "support/result.h"

// Every entry under InputDir whose extension, in lower case, is a supported format or one that
// CopyExtensions names, in walk order.
Result<std::vector<AudioFile>> scanAudioFiles(const Config& config);
