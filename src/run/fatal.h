#pragma once

#include <string_view>

// Writes "YYYY/MM/DD HH:MM:SS message" to standard error and exits with status 1.
[[noreturn]] void exitFatal(std::string_view message);
