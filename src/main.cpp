#include "cli/parse_flags.h"
#include "run/fatal.h"
#include "run/run.h"
#include "support/interrupt.h"
#include "support/output.h"

int main(int argc, char** argv)
{
    if (MaybeError error = openClosedStandardStreams()) {
        return reportFatal("Error opening the standard streams: " + error->text);
    }
    noteTerminalStreams();
    Flags flags = parseFlags(argc, argv);
    if (!flags.run) {
        return flags.status;
    }
    RunEnd end = runKalvon(*flags.run);
    if (end.signal != 0) {
        endBySignal(end.signal);
    }
    return end.status;
}
