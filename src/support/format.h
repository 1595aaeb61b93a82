#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/error.h"

// One digit after the point, rounded from the exact double, ties to even: 6.25 -> "6.2".
std::string formatFixed1(double value);

// Whole seconds as 45s, 1m30s, 1h0m5s.
std::string formatDuration(uint64_t seconds);

// A list as "[first second third]": blank-separated, unquoted.
std::string formatErrorList(const std::vector<Error>& errors);
