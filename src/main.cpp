#include "cli/parse_flags.h"
#include "run/run.h"
#include "support/interrupt.h"

int main(int argc, char** argv)
{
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
