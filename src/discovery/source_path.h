#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/result.h"

// The path that leads from the directory from to the path to, both absolute and clean:
// "../../lib/A/01.flac", "01.flac" beside it, "." for the directory itself.
std::string relativePath(std::string_view from, std::string_view to);

// Resolves paths as the file system does, through symbolic links and "..", each directory
// once: a tree of a thousand albums costs a thousand lookups, not one per element of each path.
class PathResolver {
public:
    // The directory path, absolute, with no link, "." or ".." left in it. Errors read "lstat
    // PATH: reason" or "realpath PATH: reason".
    Result<std::string> directory(const std::string& path);

    // The file at path by its directory resolved and its own name, which is not followed.
    Result<std::string> file(std::string_view path);

private:
    std::unordered_map<std::string, Result<std::string>> resolved;

    Result<std::string> resolve(const std::string& path);
};

// What a target records as its source: the input's path from the target's directory, both
// resolved (see relativePath).
Result<std::string> sourceFromTarget(std::string_view input, std::string_view target, PathResolver& resolver);

// The path a target's recorded source names, resolved from the target's directory; where the
// source's directory is gone, its text below the target's directory resolved. Errors come
// from resolving that.
Result<std::string> sourceNamedBy(std::string_view target, std::string_view source, PathResolver& resolver);
