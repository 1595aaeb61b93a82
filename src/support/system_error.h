#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

// Lower-cases the first letter unless it opens an abbreviation ("CPU time limit exceeded").
std::string lowerFirstLetter(std::string_view text);

// The system's text for an error number, starting lower case: "no such file or directory".
std::string errnoText(int errorNumber);

// "op path: reason", the form every failed file-system or process operation is reported in.
Error systemError(std::string_view operation, std::string_view path, int errorNumber);
