#pragma once

#include <string>

#include "support/error.h"

// Whether the encoder left a whole target: a regular file that is not empty and, when it
// begins like an Ogg file, one complete Ogg stream. Anything else the encoder may write is
// taken as it is. Errors read "output PATH is empty" and the like.
MaybeError checkTarget(const std::string& path);
