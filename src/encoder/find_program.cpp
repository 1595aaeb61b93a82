/*
 * Resolves a program name against a PATH value and remembers the answer. findProgram takes the
 * first executable match, while ProgramLookup repeats that search only when the path differs or
 * nothing is remembered, with one mutex guarding both fields.
 */
#include "encoder/find_program.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/path_rules.h"

namespace {

bool isExecutableFile(const std::string& path)
{
    // AT_EACCESS asks with the effective ids, which are also the ones exec goes by.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
           faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

Error lookupError(std::string_view name, std::string_view reason)
{
    return Error{"exec: \"" + std::string(name) + "\": " + std::string(reason)};
}

} // namespace

Result<std::string> findProgram(std::string_view name, const char* searchPath)
{
    std::string_view directories = searchPath == nullptr ? "" : searchPath;
    // An empty PATH has no directories at all, not one empty one.
    for (size_t start = 0; !directories.empty() && start <= directories.size();) {
        // "/bin::/opt" yields "/bin", an empty element and "/opt". After a trailing colon start
        // equals the size, which still gives one last empty element.
        size_t end = std::min(directories.find(':', start), directories.size());
        std::string_view directory = directories.substr(start, end - start);
        start = end + 1;
        std::string candidate = joinPath(directory.empty() ? "." : directory, name);
        if (!isExecutableFile(candidate)) {
            continue;
        }
        // The search ends here even if a later absolute directory holds the program too.
        if (candidate[0] != '/') {
            return lookupError(name, "cannot run executable found relative to current directory");
        }
        return candidate;
    }
    return lookupError(name, "executable file not found in $PATH");
}

Result<std::string> ProgramLookup::find(const char* searchPath)
{
    std::string_view directories = searchPath == nullptr ? "" : searchPath;
    std::lock_guard<std::mutex> held(lock);
    if (!found || searchedPath != directories) {
        Result<std::string> program = findProgram(name, searchPath);
        if (program.error()) {
            // A failed lookup is not remembered, so the next call searches again.
            found.reset();
            return program;
        }
        found = program.value();
        searchedPath = directories;
    }
    return *found;
}

void ProgramLookup::forget(const std::string& path)
{
    std::lock_guard<std::mutex> held(lock);
    // Another thread may have found a different program since; that answer stays.
    if (found == path) {
        found.reset();
    }
}
