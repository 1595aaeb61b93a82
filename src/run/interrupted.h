#pragma once

#include <vector>

#include "batch/batch.h"

// Ends a run cut short by the signal: says on standard error which conversions it cut short
// (their targets untouched, their temporaries gone, and any temporary that could not be
// removed) ("kalvon: interrupted by SIGINT: unfinished: a.opus, b.opus") and ends by that same
// signal, so whoever started us sees it as the cause (a shell reports 128 + N, and a script
// running us in a loop stops on Ctrl-C as well).
[[noreturn]] void exitInterrupted(int signalNumber, const std::vector<Unfinished>& unfinished);
