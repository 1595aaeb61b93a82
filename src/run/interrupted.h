#pragma once

#include <vector>

#include "batch/batch.h"

// Says on standard error, for a run cut short by the signal, which conversions it cut short
// (their temporaries are gone, and whatever could not be removed) ("kalvon: interrupted by SIGINT: removed a.opus,
// b.opus").
void reportInterrupted(int signalNumber, const std::vector<Unfinished>& unfinished);
