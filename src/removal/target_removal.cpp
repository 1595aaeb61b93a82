#include "removal/target_removal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/file_identity.h"
#include "support/file_ops.h"
#include "support/path_rules.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

namespace {

// Elements of a path the walk of the output directory could have formed below it.
bool isPlainRelative(std::string_view path)
{
    for (size_t start = 0; start <= path.size();) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view element = path.substr(start, end - start);
        if (element.empty() || element == "." || element == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The directory at below (empty: the output directory itself), opened one element at a time
// without following a link: a directory swapped for a link meanwhile cannot lead outside.
UniqueFd openBelow(const std::string& outputDir, std::string_view below)
{
    UniqueFd directory = openDirectory(outputDir);
    for (size_t start = 0; directory && start < below.size();) {
        size_t end = std::min(below.find('/', start), below.size());
        std::string element(below.substr(start, end - start));
        directory = UniqueFd(openat(directory.get(), element.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        start = end + 1;
    }
    return directory;
}

Result<TargetRemoval> failure(const std::string& target, int error)
{
    if (error == ENOENT) {
        return TargetRemoval::AlreadyGone;
    }
    return systemError("remove", target, error);
}

size_t depthOf(std::string_view path)
{
    return static_cast<size_t>(std::count(path.begin(), path.end(), '/'));
}

// The directory part of a path below the output directory: empty for a name directly in it.
std::string_view parentBelow(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::string nameBelow(std::string_view path)
{
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

Result<TargetRemoval> TargetRemover::remove(const PrunableTarget& target)
{
    std::string prefix = rootPrefix(outputDir);
    std::string_view rest = target.Target;
    if (!rest.starts_with(prefix) || !isPlainRelative(rest.substr(prefix.size()))) {
        return Error{"target " + target.Target + " is not below " + outputDir};
    }
    rest.remove_prefix(prefix.size());
    std::string_view below = parentBelow(rest);
    std::string name = nameBelow(rest);
    UniqueFd directory = openBelow(outputDir, below);
    struct stat info {};
    if (!directory || fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return failure(target.Target, errno);
    }
    if (fingerprintOf(identityOf(info)) != target.Fingerprint || !isMissing(target.Source)) {
        return TargetRemoval::Changed;
    }
    if (unlinkat(directory.get(), name.c_str(), 0) != 0) {
        return failure(target.Target, errno);
    }
    for (std::string_view up = below; !up.empty(); up = parentBelow(up)) {
        emptied.emplace(up);
    }
    return TargetRemoval::Removed;
}

void TargetRemover::removeEmptiedDirectories()
{
    std::vector<std::string> deepestFirst(emptied.begin(), emptied.end());
    std::stable_sort(deepestFirst.begin(), deepestFirst.end(),
                     [](const std::string& a, const std::string& b) { return depthOf(a) > depthOf(b); });
    for (const std::string& below : deepestFirst) {
        UniqueFd directory = openBelow(outputDir, parentBelow(below));
        // One that still holds something fails, as it should.
        if (directory) {
            unlinkat(directory.get(), nameBelow(below).c_str(), AT_REMOVEDIR);
        }
    }
    emptied.clear();
}
