#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

// Looks name up in the directories of searchPath (PATH's value; an empty element is the
// current directory). A program found through a relative directory is refused.
Result<std::string> findProgram(std::string_view name, const char* searchPath);
