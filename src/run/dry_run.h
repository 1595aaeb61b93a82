#pragma once

#include <vector>

#include "batch/prune.h"
#include "batch/target_plan.h"
#include "cli/config.h"
#include "discovery/audio_file.h"

// Lists each file of the plan's share with the target its conversion would write, and why a run
// would refuse or skip it; touches nothing.
void listDryRun(const std::vector<AudioFile>& files, const std::vector<PlannedConversion>& plan, const Config& config);

// "Would remove N targets whose originals are gone:", then "  T (from SOURCE)" for each orphan
// this share would remove.
void listPrunable(const PrunePlan& prune);
