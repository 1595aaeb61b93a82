/*
 * Prints what a run would do without doing it: one listing for conversions, one for targets whose
 * originals are gone. Both gather their lines in a buffer and flush it at the end.
 */
#include "run/dry_run.h"

#include <algorithm>

#include "batch/target_plan.h"
#include "discovery/output_path.h"
#include "support/output.h"

void listDryRun(const std::vector<AudioFile>& files, const std::vector<PlannedConversion>& plan, const Config& config)
{
    StdoutBuffer listing;
    appendStdout(listing, "Dry run - would convert the following files:\n");
    TargetNaming naming = targetNaming(config);
    for (size_t i = 0; i < files.size(); ++i) {
        // plan runs parallel to files, so it needs an entry for each index of files.
        if (!plan[i].InShare) {
            continue;
        }
        std::string target = getOutputPath(files[i].Path, naming);
        appendStdout(listing, "  ");
        appendStdout(listing, files[i].Path);
        appendStdout(listing, " -> ");
        appendStdout(listing, target);
        // The first note that fits wins: a copy that is already current shows "(up to date)", not
        // "(copy)". A line without a note is a plain conversion.
        if (MaybeError refusal = refusalText(plan[i], target, files)) {
            appendStdout(listing, " (refused: " + refusal->Text + ")");
        } else if (plan[i].UpToDate) {
            appendStdout(listing, " (up to date)");
        } else if (isCopy(files[i].Path, naming)) {
            appendStdout(listing, " (copy)");
        }
        appendStdout(listing, "\n");
    }
    flushStdout(listing);
}

void listPrunable(const PrunePlan& prune)
{
    // The count and the list share this test, so the number announced matches the lines below it.
    auto removed = [](const OrphanTarget& orphan) { return !orphan.MovedByOtherShare; };
    StdoutBuffer listing;
    appendStdout(listing, "Would remove " +
                              std::to_string(std::count_if(prune.Orphans.begin(), prune.Orphans.end(), removed)) +
                              " targets whose originals are gone:\n");
    for (const OrphanTarget& orphan : prune.Orphans) {
        if (removed(orphan)) {
            appendStdout(listing, "  " + orphan.Removal.Target + " (from " + orphan.ShownSource + ")\n");
        }
    }
    flushStdout(listing);
}
