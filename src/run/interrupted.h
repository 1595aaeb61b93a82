#pragma once

#include <string>
#include <vector>

// Ends a run cut short by the signal: removes the targets its encoders left unfinished, says
// so on standard error ("kalvon: interrupted by SIGINT: removed a.opus, b.opus") and ends by
// that same signal, so whoever started us sees it as the cause (a shell reports 128 + N, and
// a script running us in a loop stops on Ctrl-C as well).
[[noreturn]] void exitInterrupted(int signalNumber, const std::vector<std::string>& unfinishedTargets);
