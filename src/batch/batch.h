#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/prune.h"
#include "batch/report.h"
#include "batch/target_plan.h"
#include "cli/config.h"
#include "discovery/audio_file.h"
#include "encoder/convert_file.h"
#include "removal/original_removal.h"
#include "support/error.h"

// Converts every file of the plan's share that is not up to date with at most Threads encoders
// at once (Threads below 1: one per processor it may run on), keeping the progress line unless
// Verbose. Each file of the share, up to date ones and ones an interrupt left unbegun included,
// gets its line in the report, when there is one. Failures are collected, never fatal
// to the batch: the error lists them all, in the order they were recorded. Once an interrupt
// is caught no encoder starts; the targets of the conversions it cut short come back sorted.
// With DeleteOriginal each original goes right after its target, which is on disk before it
// takes its name; without, the files converted come back in list order. With prune, a planned
// move copies an orphan into its file's target instead of encoding, and after the last
// conversion the orphans go (unless an interrupt came), with the line "Removed N targets whose
// originals are gone"; a failure joins the errors.
struct Unfinished {
    std::string Target;
    MaybeError Removal; // Why its temporary could not be removed, if it could not.
};
// A file of the list that was converted, small enough to keep for a million of them: packed, 20
// bytes where the alignment of its fingerprints would make it 24.
struct [[gnu::packed]] KeptOriginal {
    uint32_t Index;
    uint64_t OriginalFingerprint;
    uint64_t TargetFingerprint;
};
struct BatchResult {
    MaybeError Error;
    std::vector<Unfinished> UnfinishedFiles;
    std::vector<KeptOriginal> Converted; // Of originals kept: what a clean-up may remove.
};

// One file's conversion as the batch asks for it: convertFile runs the encoder; tests may run
// the batch with a conversion of their own. The context is the batch's own, made for this run.
using FileConverter = std::function<TargetResult(const std::string& inputPath, const std::string& targetPath,
                                                 const EncoderSettings& settings, Publishing publishing,
                                                 const HeaderLook& stated, RunContext& context)>;

BatchResult convertFiles(const std::vector<AudioFile>& files, const std::vector<PlannedConversion>& plan,
                         const Config& config, Report* report, const FileConverter& convert = convertFile,
                         const PrunePlan* prune = nullptr);
