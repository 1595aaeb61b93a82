#pragma once

#include <string_view>

// Writes "YYYY/MM/DD HH:MM:SS message" to standard error; returns 1, the status a run ends
// with after it.
int reportFatal(std::string_view message);
