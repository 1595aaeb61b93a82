#include "discovery/walk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <utility>
#include <vector>

#include "discovery/path_rules.h"
#include "support/result.h"
#include "support/system_error.h"

namespace {

// One entry of a directory with what examining it reported.
struct Entry {
    std::string path;
    struct stat info {};
    int examineError = 0;
};

// Examined relative to the open directory, which spares a lookup of the whole path; a path
// the system could not take as a whole is examined as a whole, so it fails as it should.
void examine(DIR* directory, size_t nameStart, Entry& entry)
{
    int status = entry.path.size() < PATH_MAX
                     ? fstatat(dirfd(directory), entry.path.c_str() + nameStart, &entry.info, AT_SYMLINK_NOFOLLOW)
                     : lstat(entry.path.c_str(), &entry.info);
    entry.examineError = status == 0 ? 0 : errno;
}

// Reads every name of the directory and examines each entry in sorted order, then closes it:
// no directory stays open while its entries are walked.
Result<std::vector<Entry>> readEntries(const std::string& path)
{
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) {
        return {{}, systemError("open", path, errno)};
    }
    std::vector<Entry> entries;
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
            entries.push_back({joinPath(path, name)});
        }
    }
    if (!failure) {
        // Every path shares the directory's prefix, so this is the byte-wise order of the names.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
        for (Entry& entry : entries) {
            examine(directory, entry.path.rfind('/') + 1, entry);
        }
    }
    closedir(directory);
    return {std::move(entries), failure};
}

struct Walker {
    bool descend;
    const EntryVisitor& visit;

    MaybeError walk(const std::string& path, const struct stat& info, bool isRoot)
    {
        if (!S_ISDIR(info.st_mode) || (!isRoot && !descend)) {
            return visit(path, &info, std::nullopt);
        }
        Result<std::vector<Entry>> entries = readEntries(path);
        MaybeError visitError = visit(path, &info, entries.error);
        if (entries.error || visitError) {
            return visitError;
        }
        for (const Entry& entry : entries.value) {
            MaybeError error = entry.examineError != 0
                                   ? visit(entry.path, nullptr, systemError("lstat", entry.path, entry.examineError))
                                   : walk(entry.path, entry.info, false);
            if (error) {
                return error;
            }
        }
        return std::nullopt;
    }
};

} // namespace

MaybeError walkTree(const std::string& root, bool descend, const EntryVisitor& visit)
{
    Walker walker{descend, visit};
    struct stat info {};
    if (lstat(root.c_str(), &info) != 0) {
        return visit(root, nullptr, systemError("lstat", root, errno));
    }
    return walker.walk(root, info, true);
}
