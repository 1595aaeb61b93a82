#pragma once

#include <vector>

#include "batch/batch.h"

// Says on standard error, for a run cut short by the signal, which conversions it cut short
// (their targets untouched, their temporaries gone, and any temporary that could not be
// removed) ("kalvon: interrupted by SIGINT: unfinished: a.opus, b.opus").
void reportInterrupted(int signalNumber, const std::vector<Unfinished>& unfinished);
