#include "run/run.h"

#include <string>

#include "batch/batch.h"
#include "discovery/output_path.h"
#include "discovery/scan.h"
#include "run/cleanup_prompt.h"
#include "run/dry_run.h"
#include "run/fatal.h"
#include "run/interrupted.h"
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

} // namespace

int runKalvon(const Config& config)
{
    if (config.Verbose) {
        writeHeader(config);
    }
    Result<std::vector<AudioFile>> scan = scanAudioFiles(config);
    if (scan.error) {
        exitFatal("Error scanning for audio files: " + scan.error->text);
    }
    if (scan.value.empty()) {
        writeStdout("No audio files found\n");
        return 0;
    }
    writeStdout("Found " + std::to_string(scan.value.size()) + " audio files\n");
    if (config.DryRun) {
        listDryRun(scan.value, config);
        return 0;
    }
    // Until now an interrupt finds nothing to clean up, and its default action serves.
    catchInterrupts();
    BatchResult batch = convertFiles(scan.value, config);
    if (int signalNumber = interruptSignal()) {
        exitInterrupted(signalNumber, batch.unfinished);
    }
    if (batch.error) {
        exitFatal("Error converting files: " + batch.error->text);
    }
    writeStdout("Conversion completed successfully!\n");
    if (!config.DeleteOriginal) {
        promptCleanup(scan.value, targetNaming(config), batch.converted);
    }
    if (int signalNumber = interruptSignal()) {
        exitInterrupted(signalNumber, {});
    }
    return 0;
}
