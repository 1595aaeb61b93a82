#include "cli/parse_flags.h"
#include "run/fatal.h"
#include "run/run.h"
#include "support/output.h"

int main(int argc, char** argv)
{
    if (MaybeError error = openClosedStandardStreams()) {
        exitFatal("Error opening the standard streams: " + error->text);
    }
    return runKalvon(parseFlags(argc, argv));
}
