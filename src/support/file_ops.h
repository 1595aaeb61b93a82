#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "support/error.h"
#include "support/unique_fd.h"

// Unlinks the entry, or removes it as an empty directory; errors read "remove PATH: reason".
MaybeError removeEntry(const std::string& path);

// Whether nothing is at path: examining it fails for want of the entry or of a directory on the
// way. Any other failure (permission denied) tells nothing, so it counts as there.
bool isMissing(const std::string& path);

// Creates the directory and any missing parents; errors read "mkdir PATH: reason" naming the
// first part that could not be made a directory. Each directory it made is added to made,
// when given, outermost first.
MaybeError makeDirectories(const std::string& path, mode_t mode, std::vector<std::string>* made = nullptr);

// Removes those of the directories that are empty, the last one first, so a directory made
// inside another goes before it. One that holds anything stays, and so does one that cannot
// be removed: what is left is only an empty directory.
void removeEmptyDirectories(const std::vector<std::string>& directories);

// The directory at path opened for reading (-1 where it cannot be), close-on-exec.
UniqueFd openDirectory(const std::string& path);

// The names in the open directory that wanted accepts; none where it cannot be listed.
std::vector<std::string> namesIn(int directory, const std::function<bool(std::string_view)>& wanted);
