#pragma once

#include <string>

#include "support/error.h"

// Each puts what was written on stable storage, so that removing something else afterwards
// cannot outlive it in a crash. Errors read "fsync PATH: reason" or "syncfs PATH: reason".

// The file's data.
MaybeError syncFile(const std::string& path);

// The directory's entries: a file made in it is then found after a crash.
MaybeError syncDirectory(const std::string& path);

// Everything written to the file system that holds path.
MaybeError syncFileSystemOf(const std::string& path);
