#include "discovery/walk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <vector>

#include "discovery/path_rules.h"
#include "support/system_error.h"

namespace {

// All names at once, so the directory is closed again before any entry is walked.
MaybeError readNames(const std::string& path, std::vector<std::string>& names)
{
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) {
        return systemError("open", path, errno);
    }
    MaybeError failure;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) {
                failure = systemError("readdirent", path, errno);
            }
            break;
        }
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    closedir(directory);
    return failure;
}

struct Walker {
    bool descend;
    const EntryVisitor& visit;

    MaybeError walk(const std::string& path, const struct stat& info, bool isRoot)
    {
        if (!S_ISDIR(info.st_mode) || (!isRoot && !descend)) {
            return visit(path, &info, std::nullopt);
        }
        std::vector<std::string> names;
        MaybeError readFailure = readNames(path, names);
        MaybeError visitError = visit(path, &info, readFailure);
        if (readFailure || visitError) {
            return visitError;
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (MaybeError error = examine(joinPath(path, name), false)) {
                return error;
            }
        }
        return std::nullopt;
    }

    MaybeError examine(const std::string& path, bool isRoot)
    {
        struct stat info{};
        if (lstat(path.c_str(), &info) != 0) {
            return visit(path, nullptr, systemError("lstat", path, errno));
        }
        return walk(path, info, isRoot);
    }
};

} // namespace

MaybeError walkTree(const std::string& root, bool descend, const EntryVisitor& visit)
{
    Walker walker{descend, visit};
    return walker.examine(root, true);
}
