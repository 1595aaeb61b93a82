#pragma once

#include <string>
#include <sys/types.h>

#include "support/error.h"
#include "support/result.h"

// Unlinks the entry, or removes it as an empty directory; errors read "remove PATH: reason".
MaybeError removeEntry(const std::string& path);

// Creates the directory and any missing parents; errors read "mkdir PATH: reason" naming the
// first part that could not be made a directory.
MaybeError makeDirectories(const std::string& path, mode_t mode);

// False only when there is no entry at path; an entry that cannot be examined counts as one.
bool entryExists(const std::string& path);

// Creates a file that must not exist yet and opens it for writing; errors read "open PATH: reason".
Result<int> createNewFile(const std::string& path, mode_t mode);

// Closes a file written to, where a late write error may show; errors read "close PATH: reason".
MaybeError closeWritten(int fd, const std::string& path);

// Gives the entry at from the name to, in place of what had it; errors read "rename FROM: reason".
MaybeError renameEntry(const std::string& from, const std::string& to);
