#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.h"

// Looks name up in the directories of searchPath (PATH's value; an empty element is the
// current directory). A program found through a relative directory is refused.
Result<std::string> findProgram(std::string_view name, const char* searchPath);

// findProgram's answer for one name, kept while it holds: a run asks for the encoder once per
// file, but looks it up again only when the search path changed or starting what it found
// failed. Safe to share between threads.
class ProgramLookup {
public:
    explicit ProgramLookup(std::string name) : name(std::move(name)) {}
    Result<std::string> find(const char* searchPath);
    // Starting path failed: the next find looks again.
    void forget(const std::string& path);

private:
    std::string name;
    std::mutex lock;
    std::string searchedPath;
    std::optional<std::string> found;
};
