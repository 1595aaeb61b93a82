#pragma once

#include <string>

#include "encoder/convert_file.h"
#include "encoder/temporary.h"

// Copies the file at inputPath, bytes as they are, into a temporary beside targetPath, checks
// that it holds as many bytes as the input and that the input did not change meanwhile, gives
// it the input's modification time and only then the target's name (as publishing says). A file system that can share
// blocks between the two shares them. Its temporary's id and folder come from temporaries. Errors
// read "copy TARGET: reason", "read INPUT: reason", "write TARGET: reason" and the like.
TargetResult copyAsIs(const std::string& inputPath, const std::string& targetPath, Publishing publishing,
                      RunTemporaries& temporaries);
