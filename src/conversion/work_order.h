#pragma once

#include <cstdint>
#include <vector>

#include "discovery/audio_file.h"

// Indexes into files, longest estimated audio first, so one long file started last does
// not hold the whole batch up. Equal estimates keep list order. The indexes take 32 bits,
// half of size_t: a list holds far fewer than 2^32 files, which would need over 256 GiB for
// the list alone.
std::vector<uint32_t> longestFirst(const std::vector<AudioFile>& files);
