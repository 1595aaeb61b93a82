#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/report.h"
#include "batch/target_plan.h"
#include "cli/config.h"
#include "discovery/audio_file.h"
#include "removal/target_removal.h"
#include "support/error.h"
#include "support/result.h"

// A target in the output directory whose original is gone.
struct OrphanTarget {
    PrunableTarget Removal;
    std::string ShownSource;        // Its original's path as a user reads it: relative to the working directory.
    bool MovedByOtherShare = false; // Another share copies it first and prunes it after.
    int64_t SourceSize = 0;         // What its record says its original was.
    int64_t SourceModifiedNs = 0;
};

// An input whose target is copied from an orphan rather than encoded: the same file moved or
// renamed, converted before with this run's settings.
struct PlannedMove {
    uint32_t Index; // Of the file in the list.
    uint32_t From;  // Of the orphan in PrunePlan::Orphans.
};

struct PrunePlan {
    std::vector<OrphanTarget> Orphans; // In walk order.
    std::vector<PlannedMove> Moves;    // In list order, one at most for each file.
};

// Looks through OutputDir, before the batch, for each file that ends in the run's target
// extension, is a whole Ogg stream whose recorded source lies below InputDir, says its original
// was kept, and whose source is missing. Left out: an input of the list, and a target that a file
// of the list converts into (its conversion decides). A file of the list (of any share) that
// converts into a target not there yet takes a move from an orphan recorded with its size,
// modification time and this run's settings. Errors are the walk's ("open PATH: reason").
Result<PrunePlan> planPrune(const std::vector<AudioFile>& files, const std::vector<PlannedConversion>& plan,
                            const Config& config);

// The move planned for the file at index, if there is one.
const PlannedMove* moveOf(const PrunePlan& prune, uint32_t index);

struct PruneResult {
    int64_t Removed = 0;
    std::vector<Error> Errors; // "failed to remove target T: reason", in walk order.
    MaybeError ReportError;    // The first write of the report that failed.
};

// Removes every orphan but those another share moves and those whose move failed here (kept[i] set),
// each with its report line, then the directories that left empty.
PruneResult pruneOrphans(const PrunePlan& prune, const std::vector<uint8_t>& kept, const std::string& outputDir,
                         Report* report);
