#include "run/run.h"

#include <string>

#include "batch/batch.h"
#include "batch/prune.h"
#include "batch/report.h"
#include "batch/target_plan.h"
#include "discovery/output_path.h"
#include "discovery/path_rules.h"
#include "discovery/scan.h"
#include "run/cleanup_prompt.h"
#include "run/dry_run.h"
#include "run/fatal.h"
#include "run/interrupted.h"
#include "support/file_ops.h"
#include "support/interrupt.h"
#include "support/output.h"

namespace {

std::string yesNo(bool value)
{
    return value ? "true" : "false";
}

void writeHeader(const Config& config)
{
    writeStdout("kalvon - Audio to Opus Converter\n"
                "Input Directory: " +
                config.InputDir +
                "\n"
                "Output Directory: " +
                config.OutputDir +
                "\n"
                "Bitrate: " +
                std::to_string(config.Bitrate) +
                " kbps\n"
                "Compression: " +
                std::to_string(config.Compression) +
                "\n"
                "Recursive: " +
                yesNo(config.Recursive) +
                "\n"
                "Threads: " +
                std::to_string(config.Threads) +
                "\n"
                "Dry Run: " +
                yesNo(config.DryRun) +
                "\n"
                "\n");
}

// The share's size and the files in it that are up to date, after the count line.
void writeShareCounts(const std::vector<PlannedConversion>& plan, const Config& config)
{
    int64_t taken = 0;
    int64_t upToDate = 0;
    for (const PlannedConversion& planned : plan) {
        taken += planned.inShare ? 1 : 0;
        upToDate += planned.inShare && planned.upToDate ? 1 : 0;
    }
    if (config.Shard.Given) {
        writeStdout("Share " + std::to_string(config.Shard.Index) + " of " + std::to_string(config.Shard.Count) + ": " +
                    std::to_string(taken) + " files\n");
    }
    if (upToDate > 0) {
        writeStdout("Skipping " + std::to_string(upToDate) + " files whose targets are up to date\n");
    }
}

// The output directory and the report, both before any conversion: a report may live there.
void prepareOutputs(const Config& config, Report& report)
{
    // The directory the targets' paths name, which "sub/.." through a link is not; an empty one
    // fails as it is.
    std::string outputDir = config.OutputDir.empty() ? config.OutputDir : cleanPath(config.OutputDir);
    if (MaybeError error = makeDirectories(outputDir, 0755)) {
        exitFatal("Error converting files: failed to create output directory: " + error->text);
    }
    if (MaybeError error = config.Report.empty() ? std::nullopt : openReport(report, config.Report)) {
        exitFatal("Error opening the report: " + error->text);
    }
}

} // namespace

int runKalvon(const Config& config)
{
    if (config.Verbose) {
        writeHeader(config);
    }
    Result<std::vector<AudioFile>> scan = scanAudioFiles(config);
    if (scan.error()) {
        exitFatal("Error scanning for audio files: " + scan.error()->text);
    }
    if (scan.value().empty()) {
        writeStdout("No audio files found\n");
        return 0;
    }
    writeStdout("Found " + std::to_string(scan.value().size()) + " audio files\n");
    // Over the whole list, whatever the share: claims and refusals are those of one run.
    std::vector<PlannedConversion> plan = planTargets(scan.value(), config);
    writeShareCounts(plan, config);
    // Before the batch, which may copy an orphan rather than encode.
    PrunePlan prune;
    if (config.Prune) {
        Result<PrunePlan> found = planPrune(scan.value(), plan, config);
        if (found.error()) {
            exitFatal("Error scanning the output directory: " + found.error()->text);
        }
        prune = std::move(found.value());
    }
    if (config.DryRun) {
        listDryRun(scan.value(), plan, config);
        if (config.Prune) {
            listPrunable(prune);
        }
        return 0;
    }
    Report report;
    prepareOutputs(config, report);
    // Until now an interrupt finds nothing to clean up, and its default action serves.
    catchInterrupts();
    BatchResult batch = convertFiles(scan.value(), plan, config, config.Report.empty() ? nullptr : &report, convertFile,
                                     config.Prune ? &prune : nullptr);
    MaybeError reportError = config.Report.empty() ? std::nullopt : finishReport(report);
    if (int signalNumber = interruptSignal()) {
        exitInterrupted(signalNumber, batch.unfinished);
    }
    if (batch.error) {
        exitFatal("Error converting files: " + batch.error->text);
    }
    if (reportError) {
        exitFatal("Error writing the report: " + reportError->text);
    }
    writeStdout("Conversion completed successfully!\n");
    if (!config.DeleteOriginal) {
        promptCleanup(scan.value(), targetNaming(config), batch.converted);
    }
    if (int signalNumber = interruptSignal()) {
        exitInterrupted(signalNumber, {});
    }
    return 0;
}
