/*
 * Removes, creates and lists directory entries, turning errno into an error text where the caller
 * needs the reason. makeDirectories can record what it made, and removeEmptyDirectories takes such
 * a list to undo it, relying on parents standing before their children.
 */
#include "support/file_ops.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/system_error.h"
#include "support/unique_dir.h"
#include "support/unique_fd.h"

MaybeError removeEntry(const std::string& path)
{
    if (unlink(path.c_str()) == 0) {
        return std::nullopt;
    }
    // Kept now, because the rmdir below overwrites errno.
    int unlinkError = errno;
    if (rmdir(path.c_str()) == 0) {
        return std::nullopt;
    }
    // rmdir on a non-directory says only that; unlink's reason is the one worth showing.
    int reported = errno == ENOTDIR ? unlinkError : errno;
    return systemError("remove", path, reported);
}

bool isMissing(const std::string& path)
{
    struct stat info {};
    // lstat does not follow links, so a dangling link counts as present.
    return lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

namespace {

bool isDirectoryEntry(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

MaybeError makeDirectories(const std::string& path, mode_t mode, std::vector<std::string>* made)
{
    struct stat info {};
    // stat follows links, so a link to a directory is accepted as the directory.
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return std::nullopt;
        }
        return systemError("mkdir", path, ENOTDIR);
    }
    // Finds the last element, ignoring trailing slashes: for "out/a//" end becomes 5 and
    // elementStart 4, so the parent is "out".
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') {
        --end;
    }
    size_t elementStart = end;
    while (elementStart > 0 && path[elementStart - 1] != '/') {
        --elementStart;
    }
    // At 0 (a bare name) or 1 (an entry of the root) there is no parent to make, which ends the
    // recursion.
    if (elementStart > 1) {
        if (MaybeError parentError = makeDirectories(path.substr(0, elementStart - 1), mode, made)) {
            return parentError;
        }
    }
    if (mkdir(path.c_str(), mode) != 0) {
        int mkdirError = errno;
        // Made by someone else meanwhile, or a spelling like "out/." that names a directory.
        if (isDirectoryEntry(path)) {
            return std::nullopt;
        }
        return systemError("mkdir", path, mkdirError);
    }
    // Reached only after the parents are done and only for a directory this call created, so the
    // list runs outermost first and holds none that existed before.
    if (made) {
        made->push_back(path);
    }
    return std::nullopt;
}

void removeEmptyDirectories(const std::vector<std::string>& directories)
{
    for (auto directory = directories.rbegin(); directory != directories.rend(); ++directory) {
        // The result is ignored on purpose: rmdir refuses a directory that holds anything, which
        // is what keeps it.
        rmdir(directory->c_str());
    }
}

UniqueFd openDirectory(const std::string& path)
{
    return UniqueFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::vector<std::string> namesIn(int directory, const std::function<bool(std::string_view)>& wanted)
{
    // fdopendir owns what it is given: a descriptor of its own, so the caller keeps theirs.
    UniqueFd listed(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueDir stream(listed ? fdopendir(listed.get()) : nullptr);
    if (!stream) {
        return {};
    }
    // The stream closes the descriptor from here on. Until fdopendir has succeeded, listed still
    // has to close it.
    listed.release();
    std::vector<std::string> names;
    while (dirent* entry = readdir(stream.get())) {
        // readdir also yields "." and "..", so wanted is asked about them too.
        if (wanted(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    return names;
}
