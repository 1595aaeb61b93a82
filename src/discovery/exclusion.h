#pragma once

#include <string>
#include <string_view>
#include <vector>

// The -exclude patterns, shell patterns as fnmatch reads them. One without "/" is matched
// against the last name of a path, so against every name at any depth of a walk; one with
// "/" against the whole path below the input, element by element, where an element "**"
// stands for any number of folders, none included.
struct Exclusions {
    std::vector<std::string> Names;
    std::vector<std::vector<std::string>> Paths; // Split at each "/".
};

Exclusions makeExclusions(const std::vector<std::string>& patterns);

// Whether the entry at pathBelowInput is left out. Its folders are not asked about: a walk
// never enters a folder that is left out.
bool isExcluded(const Exclusions& exclusions, std::string_view pathBelowInput);
