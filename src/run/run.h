#pragma once

#include "cli/config.h"

// The run after parsing: header, scan, report, then the dry-run listing or the conversion
// with its clean-up question. Returns the exit status; fatal errors exit on their own.
int runKalvon(const Config& config);
