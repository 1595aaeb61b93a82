#pragma once

#include <string_view>

// The help screen's text, as -h and -help show it.
extern const std::string_view helpScreen;

void showHelp();
