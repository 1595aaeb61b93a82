#pragma once

#include <vector>

#include "cli/config.h"
#include "discovery/audio_file.h"
#include "support/error.h"

// Converts every file with at most Threads encoders at once (Threads below 1: one per online
// processor), keeping the progress line unless Verbose. Failures are collected, never fatal
// to the batch: the error lists them all, in the order they were recorded.
MaybeError convertFiles(const std::vector<AudioFile>& files, const Config& config);
