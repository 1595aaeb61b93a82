#pragma once

#include <cstddef>
#include <vector>

#include "discovery/audio_file.h"

// Indexes into files, longest estimated audio first, so one long file started last does
// not hold the whole batch up. Equal estimates keep list order.
std::vector<size_t> longestFirst(const std::vector<AudioFile>& files);
