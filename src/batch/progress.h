#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ProgressCounts {
    int64_t Completed = 0;
    int64_t Failed = 0;
    int64_t Total = 0;
};

// Estimated time left in whole seconds: the average time per success times the files left.
uint64_t etaSeconds(const ProgressCounts& counts, int64_t elapsedNanoseconds);

// "\r[done/total] P% | OK: n | Fail: n | ETA: d | name" and ten blanks to cover a longer
// previous line.
std::string progressLine(const ProgressCounts& counts, int64_t elapsedNanoseconds, std::string_view path);

// The same for a terminal that many columns wide: its row cleared with blanks, then the line
// cut to one column less than the width, so it never wraps, and without the ten blanks. The
// cursor stays right after the line, where a key typed meanwhile echoes harmlessly.
std::string progressLineFitted(const ProgressCounts& counts, int64_t elapsedNanoseconds, std::string_view path,
                               size_t columns);
