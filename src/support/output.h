#pragma once

#include <string_view>

// Each message goes out in one write, unbuffered, so a line without a newline shows at once
// and lines from different threads never mix.
void writeStdout(std::string_view message);
void writeStderr(std::string_view message);
