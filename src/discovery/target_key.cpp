#include "discovery/target_key.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "support/case_fold.h"

namespace {

// As many links as the kernel itself follows before it gives up.
constexpr int maxLinkHops = 40;

struct PathParts {
    std::string parent;
    std::string name;
};

PathParts splitPath(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

NodeId nodeOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino};
}

// Follows symbolic links as writing the target would: to the file they reach, or to the file
// that writing would create.
TargetKey KeyMaker::keyOf(std::string path)
{
    bool linked = false;
    TargetKey key = followed(std::move(path), linked);
    key.linked = linked;
    return key;
}

TargetKey KeyMaker::followed(std::string path, bool& linked)
{
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        PathParts parts = splitPath(path);
        const Directory& found = directory(parts.parent);
        if (!found.fd) {
            return found.missing ? missingKey(path, parts.parent, parts.name) : TargetKey{{}, path};
        }
        struct stat info {};
        if (parts.name.empty() || fstatat(found.fd.get(), parts.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return !parts.name.empty() && errno == ENOENT ? keyIn(found, parts.name) : TargetKey{{}, path};
        }
        if (!S_ISLNK(info.st_mode)) {
            return {nodeOf(info), "", S_ISREG(info.st_mode)};
        }
        std::string link(static_cast<size_t>(info.st_size) + 1, '\0');
        ssize_t length = readlinkat(found.fd.get(), parts.name.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size()) {
            return {{}, path};
        }
        link.resize(static_cast<size_t>(length));
        path = link.starts_with('/') ? link : path.substr(0, path.rfind('/') + 1) + link;
        linked = true;
    }
    return {{}, path};
}

const KeyMaker::Directory& KeyMaker::directory(const std::string& path)
{
    if (path == last.path) {
        return last;
    }
    std::swap(last, before);
    if (path == last.path) {
        return last;
    }
    last =
        Directory{path, UniqueFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY)), false, {}, false};
    if (!last.fd && errno == EACCES) {
        last.fd.reset(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)); // Enough to look names up.
    }
    struct stat info {};
    if (!last.fd || fstat(last.fd.get(), &info) != 0) {
        last.missing = errno == ENOENT;
        last.fd.reset();
        return last;
    }
    last.identity = nodeOf(info);
    last.foldsCase = probe(last.fd.get());
    return last;
}

TargetKey KeyMaker::keyIn(const Directory& found, const std::string& rest) const
{
    return {found.identity, found.foldsCase ? foldCase(rest) : rest};
}

// A file still to be made in a directory still to be made, by the nearest one above that exists.
TargetKey KeyMaker::missingKey(const std::string& path, std::string parent, std::string name)
{
    std::string rest = std::move(name);
    while (parent != "." && parent != "/" && !parent.ends_with("..")) {
        PathParts parts = splitPath(parent);
        parent = parts.parent;
        rest = parts.name + "/" + rest;
        const Directory& found = directory(parent);
        if (found.fd) {
            return keyIn(found, rest);
        }
        if (!found.missing) {
            break;
        }
    }
    return {{}, path};
}
