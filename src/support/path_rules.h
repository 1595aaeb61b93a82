#pragma once

#include <string>
#include <string_view>

// Textual path rules: only "/" separates elements and nothing touches the file system.

// From the last "." of the last element to the end; empty when that element has no ".".
std::string_view extensionOf(std::string_view path);

// The part after the last "/", or the whole path.
std::string_view lastElement(std::string_view path);

// Everything before the last "/", cleaned; "." without a "/".
std::string directoryPart(std::string_view path);

// first "/" second, cleaned; an empty first part is left out.
std::string joinPath(std::string_view first, std::string_view second);

// Drops empty and "." elements and resolves ".." against what precedes it.
std::string cleanPath(std::string_view path);

// What the paths of a walk's entries below root begin with: root cleaned and a "/", nothing
// for ".", and "/" alone for the file system's root.
std::string rootPrefix(std::string_view root);

// A scanned path below the input directory whose entries' paths begin with inputPrefix (see
// rootPrefix); an input that is itself the file leaves only the file's name.
std::string_view pathBelowInput(std::string_view inputPath, std::string_view inputPrefix);
