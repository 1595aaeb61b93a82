#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

struct ProgramLocation {
    std::string path; // Absolute; set only when error is empty.
    MaybeError error;
};

// Looks name up in the directories of searchPath (PATH's value; an empty element is the
// current directory). A program found through a relative directory is refused.
ProgramLocation findProgram(std::string_view name, const char* searchPath);
