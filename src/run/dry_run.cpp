#include "run/dry_run.h"

#include "discovery/output_path.h"
#include "support/output.h"

void listDryRun(const std::vector<AudioFile>& files, const Config& config)
{
    StdoutBuffer listing;
    appendStdout(listing, "Dry run - would convert the following files:\n");
    for (const AudioFile& file : files) {
        appendStdout(listing, "  ");
        appendStdout(listing, file.Path);
        appendStdout(listing, " -> ");
        appendStdout(listing, getOutputPath(file.Path, config));
        appendStdout(listing, "\n");
    }
    flushStdout(listing);
}
