#pragma once

#include <functional>
#include <string>
#include <sys/stat.h>

#include "support/error.h"

// Called for every entry in walk order with what lstat reported (null when examining
// failed, or the failure of reading a directory's names). Returning an error stops the walk.
using EntryVisitor = std::function<MaybeError(const std::string& path, const struct stat* info, MaybeError failure)>;

// Depth-first walk that follows no symbolic link: a directory comes before its contents,
// and the names of each directory are taken in byte-wise order. The root is used as written.
// Without descend, only the root directory itself is read.
MaybeError walkTree(const std::string& root, bool descend, const EntryVisitor& visit);
