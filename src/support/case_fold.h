#pragma once

#include <string>
#include <string_view>

// Whether names in the open directory are compared without regard to letter case (FAT and
// exFAT file systems, or a directory with case folding switched on), so that Track01.opus and
// track01.opus name one file there. False when it cannot be told.
bool foldsCase(int directory);

// name in lower case, character by character (UTF-8; bytes that are not UTF-8 stay as they
// are), so that names one case-folding file system takes as one compare equal.
std::string foldCase(std::string_view name);
