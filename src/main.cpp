/*
 * Prepares the standard streams, parses the flags, then does the run they describe and passes on
 * its end.
 */
#include "cli/parse_flags.h"
#include "run/fatal.h"
#include "run/run.h"
#include "support/interrupt.h"
#include "support/output.h"

int main(int argc, char** argv)
{
    if (MaybeError error = openClosedStandardStreams()) {
        return reportFatal("Error opening the standard streams: " + error->Text);
    }
    noteTerminalStreams();
    Flags flags = parseFlags(argc, argv);
    if (!flags.Run) {
        return flags.Status;
    }
    RunEnd end = runKalvon(*flags.Run);
    // Signal 0 means an ordinary end; otherwise Status counts only if endBySignal returns.
    if (end.Signal != 0) {
        endBySignal(end.Signal);
    }
    return end.Status;
}
