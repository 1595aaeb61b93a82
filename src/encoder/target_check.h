#pragma once

#include <string>

#include "support/error.h"

// Whether the encoder left a whole target in the open file: a regular file holding one complete
// Ogg stream, both formats being Ogg. Errors name path: "output PATH is empty" and the like.
MaybeError checkTarget(int fd, const std::string& path);
