#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/error.h"

// digits digits after the point, rounded from the exact double, ties to even: 6.25 -> "6.2"
// with one digit.
std::string formatFixed(double value, int digits);

// Whole seconds as 45s, 1m30s, 1h0m5s.
std::string formatDuration(uint64_t seconds);

// A list as "[first second third]": blank-separated, unquoted.
std::string formatErrorList(const std::vector<Error>& errors);

// The lines one after another, each ended by a newline: one message, written whole.
std::string formatLines(std::initializer_list<std::string> lines);
