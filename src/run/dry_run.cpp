#include "run/dry_run.h"

#include "batch/target_plan.h"
#include "discovery/output_path.h"
#include "support/output.h"

void listDryRun(const std::vector<AudioFile>& files, const Config& config)
{
    StdoutBuffer listing;
    appendStdout(listing, "Dry run - would convert the following files:\n");
    // The batch's own plan, so that the listing and a run cannot disagree.
    std::vector<PlannedConversion> plan = planTargets(files, config);
    TargetNaming naming = targetNaming(config);
    for (size_t i = 0; i < files.size(); ++i) {
        std::string target = getOutputPath(files[i].Path, naming);
        appendStdout(listing, "  ");
        appendStdout(listing, files[i].Path);
        appendStdout(listing, " -> ");
        appendStdout(listing, target);
        if (MaybeError refusal = refusalText(plan[i], target, files)) {
            appendStdout(listing, " (refused: " + refusal->text + ")");
        }
        appendStdout(listing, "\n");
    }
    flushStdout(listing);
}
