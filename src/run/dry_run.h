#pragma once

#include <vector>

#include "cli/config.h"
#include "discovery/audio_file.h"

// Lists each file with the target its conversion would write, and why a run would refuse it;
// touches nothing.
void listDryRun(const std::vector<AudioFile>& files, const Config& config);
