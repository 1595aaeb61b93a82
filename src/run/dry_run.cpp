#include "run/dry_run.h"

#include "discovery/output_path.h"
#include "support/output.h"

void listDryRun(const std::vector<AudioFile>& files, const Config& config)
{
    writeStdout("Dry run - would convert the following files:\n");
    for (const AudioFile& file : files) {
        writeStdout("  " + file.Path + " -> " + getOutputPath(file.Path, config) + "\n");
    }
}
