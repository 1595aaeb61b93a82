#pragma once

#include "cli/config.h"

// How a run ends: with its status or, when an interrupt cut it short, by that signal, so that
// whoever started us sees it as the cause (a shell reports 128 + N, and a script running us in
// a loop stops on Ctrl-C as well).
struct RunEnd {
    int Status = 0;
    int Signal = 0;
};

// The run after parsing: header, scan, report, then the dry-run listing or the conversion
// with its clean-up question.
RunEnd runKalvon(const Config& config);
