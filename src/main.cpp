#include "cli/parse_flags.h"
#include "run/run.h"

int main(int argc, char** argv)
{
    return runKalvon(parseFlags(argc, argv));
}
