#include "run/cleanup_prompt.h"

#include <unistd.h>

#include "support/interrupt.h"
#include "support/output.h"
#include "support/read_answer.h"

void promptCleanup(const std::vector<AudioFile>& files, const TargetNaming& naming,
                   const std::vector<KeptOriginal>& converted, Report* report)
{
    writeStdout("\nDelete original files? (y/N): ");
    std::string answer = readAnswer(STDIN_FILENO);
    if (interruptSignal() != 0) {
        writeStdout("\n"); // The question's line, left open.
        return;
    }
    if (answer != "y" && answer != "Y") {
        return;
    }
    writeStdout("Deleting original files...\n");
    // Every target is written by the time the question is answered, so one syncfs for each
    // file system that holds some puts them all on stable storage.
    OriginalRemover remover(Durability::EachFileSystem);
    size_t deleted = 0;
    for (const KeptOriginal& done : converted) {
        if (interruptSignal() != 0) {
            break;
        }
        const std::string& original = files[done.Index].Path;
        OriginalWithTarget file{original, getOutputPath(original, naming), done.OriginalFingerprint,
                                done.TargetFingerprint, !isCopy(original, naming)};
        MaybeError error = remover.remove(file);
        if (report) {
            reportRemoval(*report, file.Original, file.Target, error); // A failed write shows when the report ends.
        }
        if (error) {
            writeStdout("Warning: failed to delete " + file.Original + ": " + error->Text + "\n");
        } else {
            ++deleted;
        }
    }
    writeStdout("Deleted " + std::to_string(deleted) + " files\n");
}
