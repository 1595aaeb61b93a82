#include "run/dry_run.h"

#include "conversion/target_plan.h"
#include "discovery/output_path.h"
#include "support/output.h"

void listDryRun(const std::vector<AudioFile>& files, const Config& config)
{
    writeStdout("Dry run - would convert the following files:\n");
    // The batch's own plan, so that the listing and a run cannot disagree.
    std::vector<PlannedConversion> plan = planTargets(files, config);
    for (size_t i = 0; i < files.size(); ++i) {
        std::string target = getOutputPath(files[i].Path, config);
        std::string line = "  " + files[i].Path + " -> " + target;
        if (MaybeError refusal = refusalText(plan[i], target, files)) {
            line += " (refused: " + refusal->text + ")";
        }
        writeStdout(line + "\n");
    }
}
