#pragma once

#include <string>
#include <vector>

#include "batch/original_removal.h"
#include "cli/config.h"
#include "discovery/audio_file.h"
#include "support/error.h"

// Converts every file with at most Threads encoders at once (Threads below 1: one per online
// processor), keeping the progress line unless Verbose. Failures are collected, never fatal
// to the batch: the error lists them all, in the order they were recorded. Once an interrupt
// is caught no encoder starts; the targets of the conversions it cut short come back sorted.
// Without DeleteOriginal, the files converted come back in list order.
struct Unfinished {
    std::string Target;
    MaybeError Removal; // Why its temporary could not be removed, if it could not.
};
// A file of the list that was converted, small enough to keep for a million of them.
struct Converted {
    uint32_t Index;
    FileIdentity OriginalIdentity;
    FileIdentity TargetIdentity;
};
struct BatchResult {
    MaybeError error;
    std::vector<Unfinished> unfinished;
    std::vector<Converted> converted; // Without DeleteOriginal: what a clean-up may remove.
};
BatchResult convertFiles(const std::vector<AudioFile>& files, const Config& config);
