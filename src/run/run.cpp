#include "run/run.h"

#include <malloc.h>
#include <string>

#include "batch/batch.h"
#include "batch/prune.h"
#include "batch/report.h"
#include "batch/report_place.h"
#include "batch/target_owner.h"
#include "batch/target_plan.h"
#include "discovery/output_path.h"
#include "discovery/scan.h"
#include "run/cleanup_prompt.h"
#include "run/dry_run.h"
#include "run/fatal.h"
#include "run/interrupted.h"
#include "support/file_ops.h"
#include "support/format.h"
#include "support/interrupt.h"
#include "support/output.h"
#include "support/path_rules.h"

namespace {

std::string yesNo(bool value)
{
    return value ? "true" : "false";
}

void writeHeader(const Config& config)
{
    writeStdout(formatLines({
        "kalvon - Audio to Opus Converter",
        "Input Directory: " + config.InputDir,
        "Output Directory: " + config.OutputDir,
        "Bitrate: " + std::to_string(config.Bitrate) + " kbps",
        "Compression: " + std::to_string(config.Compression),
        "Recursive: " + yesNo(config.Recursive),
        "Threads: " + std::to_string(config.Threads),
        "Dry Run: " + yesNo(config.DryRun),
        "",
    }));
}

// The share's size and the files in it that are up to date, after the count line.
void writeShareCounts(const std::vector<PlannedConversion>& plan, const Config& config)
{
    int64_t taken = 0;
    int64_t upToDate = 0;
    for (const PlannedConversion& planned : plan) {
        taken += planned.InShare ? 1 : 0;
        upToDate += planned.InShare && planned.UpToDate ? 1 : 0;
    }
    if (config.Shard.Given) {
        writeStdout("Share " + std::to_string(config.Shard.Index) + " of " + std::to_string(config.Shard.Count) + ": " +
                    std::to_string(taken) + " files\n");
    }
    if (upToDate > 0) {
        writeStdout("Skipping " + std::to_string(upToDate) + " files whose targets are up to date\n");
    }
}

// Settled before any conversion: a report may live in the output directory, and where it goes
// is refused if its rename at the end could destroy a file of the run. Fails with the whole
// fatal message.
MaybeError openRunReport(const Config& config, const std::vector<AudioFile>& files, Report& report)
{
    Result<ReportPlace> place = placeReport(config.Report, files, targetNaming(config));
    MaybeError error = place.error() ? place.error() : openReport(report, std::move(place.value()));
    if (error) {
        return Error{"Error opening the report: " + error->Text};
    }
    return std::nullopt;
}

// Fails with the whole fatal message.
MaybeError prepareOutputs(const Config& config, const std::vector<AudioFile>& files, Report* report)
{
    // The directory the targets' paths name, which "sub/.." through a link is not; an empty one
    // fails as it is.
    std::string outputDir = config.OutputDir.empty() ? config.OutputDir : cleanPath(config.OutputDir);
    if (MaybeError error = makeDirectories(outputDir, 0755)) {
        return Error{"Error converting files: failed to create output directory: " + error->Text};
    }
    return report ? openRunReport(config, files, *report) : std::nullopt;
}

// The report takes FILE's name last, however the run ends, so that it holds all the run did.
MaybeError endReport(Report* report)
{
    return report ? finishReport(*report) : std::nullopt;
}

RunEnd interrupted(int signalNumber, const std::vector<Unfinished>& unfinished)
{
    reportInterrupted(signalNumber, unfinished);
    return {128 + signalNumber, signalNumber};
}

} // namespace

RunEnd runKalvon(const Config& config)
{
    // glibc raises its threshold for mapping a block apart each time it frees a larger one (the
    // list's growth frees megabytes), and its threshold for trimming with it: the plan's tables and
    // the threads' buffers would then stay resident once freed. A fixed threshold keeps both low.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    if (config.Verbose) {
        writeHeader(config);
    }
    std::vector<std::string> leftOut;
    Result<std::vector<AudioFile>> scan = scanAudioFiles(walkSettingsOf(config), &leftOut);
    if (scan.error()) {
        return {reportFatal("Error scanning for audio files: " + scan.error()->Text)};
    }
    leaveOutTargets(scan.value());
    Report report;
    Report* reporting = config.Report.empty() ? nullptr : &report;
    if (scan.value().empty()) {
        writeStdout("No audio files found\n");
        // The summary alone, so that no earlier report stands for this run.
        if (MaybeError error = reporting ? openRunReport(config, {}, report) : std::nullopt) {
            return {reportFatal(error->Text)};
        }
        if (MaybeError error = endReport(reporting)) {
            return {reportFatal("Error writing the report: " + error->Text)};
        }
        return {};
    }
    writeStdout("Found " + std::to_string(scan.value().size()) + " audio files\n");
    // Over the whole list, whatever the share: claims and refusals are those of one run.
    std::vector<PlannedConversion> plan = planTargets(scan.value(), config, leftOut);
    writeShareCounts(plan, config);
    // Before the batch, which may copy an orphan rather than encode.
    PrunePlan prune;
    if (config.Prune) {
        Result<PrunePlan> found = planPrune(scan.value(), plan, config);
        if (found.error()) {
            return {reportFatal("Error scanning the output directory: " + found.error()->Text)};
        }
        prune = std::move(found.value());
    }
    if (config.DryRun) {
        listDryRun(scan.value(), plan, config);
        if (config.Prune) {
            listPrunable(prune);
        }
        return {};
    }
    // Until now an interrupt finds nothing to clean up, and its default action serves.
    catchInterrupts();
    if (MaybeError error = prepareOutputs(config, scan.value(), reporting)) {
        return {reportFatal(error->Text)};
    }
    BatchResult batch =
        convertFiles(scan.value(), plan, config, reporting, convertFile, config.Prune ? &prune : nullptr);
    if (int signalNumber = interruptSignal()) {
        endReport(reporting);
        return interrupted(signalNumber, batch.UnfinishedFiles);
    }
    if (batch.Error) {
        endReport(reporting); // A write that failed is in the batch's error already.
        return {reportFatal("Error converting files: " + batch.Error->Text)};
    }
    writeStdout("Conversion completed successfully!\n");
    // Originals removed already, or nothing converted (all up to date, or another share's), leave
    // nothing to ask about.
    if (!batch.Converted.empty()) {
        promptCleanup(scan.value(), targetNaming(config), batch.Converted, reporting);
    }
    MaybeError reportError = endReport(reporting);
    if (int signalNumber = interruptSignal()) {
        return interrupted(signalNumber, {});
    }
    if (reportError) {
        return {reportFatal("Error writing the report: " + reportError->Text)};
    }
    return {};
}
