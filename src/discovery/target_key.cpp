/*
 * Works out which file a target path would end up writing, so that two spellings of one file
 * compare equal. The path is split into directory and name, the directory is opened or taken from
 * a two-entry cache, and the name is looked up in it, again for each symbolic link met. What
 * cannot be resolved keeps its text and a zero identity. The cache makes lookups change the
 * object, and a directory reference holds only until the next lookup.
 */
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
    std::string Parent;
    std::string Name;
};

PathParts splitPath(const std::string& path)
{
    size_t slash = path.rfind('/');
    // "a.ogg" gives "." and "a.ogg", "/a.ogg" gives "/" and "a.ogg", and "out/" gives "out" and an
    // empty name.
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
    key.Linked = linked;
    return key;
}

TargetKey KeyMaker::followed(std::string path, bool& linked)
{
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        PathParts parts = splitPath(path);
        const Directory& found = directory(parts.Parent);
        if (!found.Fd) {
            return found.Missing ? missingKey(path, parts.Parent, parts.Name) : TargetKey{{}, path};
        }
        struct stat info {};
        if (parts.Name.empty() || fstatat(found.Fd.get(), parts.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return !parts.Name.empty() && errno == ENOENT ? keyIn(found, parts.Name) : TargetKey{{}, path};
        }
        if (!S_ISLNK(info.st_mode)) {
            return {nodeOf(info), "", S_ISREG(info.st_mode)};
        }
        // The spare byte shows a link that grew after it was examined: a read that fills the
        // buffer may be cut short, so it is refused.
        std::string link(static_cast<size_t>(info.st_size) + 1, '\0');
        ssize_t length = readlinkat(found.Fd.get(), parts.Name.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size()) {
            return {{}, path};
        }
        link.resize(static_cast<size_t>(length));
        // A relative link counts from its own directory: "a/b" holding "../c" becomes "a/../c".
        // Without a slash, npos + 1 is 0 and nothing is put before it.
        path = link.starts_with('/') ? link : path.substr(0, path.rfind('/') + 1) + link;
        linked = true;
    }
    return {{}, path};
}

const KeyMaker::Directory& KeyMaker::directory(const std::string& path)
{
    if (path == last.Path) {
        return last;
    }
    // On a second miss the older directory is now in last and is the one overwritten.
    std::swap(last, before);
    if (path == last.Path) {
        return last;
    }
    last =
        Directory{path, UniqueFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY)), false, {}, false};
    if (!last.Fd && errno == EACCES) {
        last.Fd.reset(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)); // Enough to look names up.
    }
    struct stat info {};
    if (!last.Fd || fstat(last.Fd.get(), &info) != 0) {
        last.Missing = errno == ENOENT;
        last.Fd.reset();
        return last;
    }
    last.Identity = nodeOf(info);
    last.FoldsCase = probe(last.Fd.get());
    return last;
}

TargetKey KeyMaker::keyIn(const Directory& found, const std::string& rest) const
{
    return {found.Identity, found.FoldsCase ? foldCase(rest) : rest};
}

// A file still to be made in a directory still to be made, by the nearest one above that exists.
TargetKey KeyMaker::missingKey(const std::string& path, std::string parent, std::string name)
{
    std::string rest = std::move(name);
    // With only "out" existing, "out/new/a.ogg" moves up once and is keyed by "out" and
    // "new/a.ogg".
    while (parent != "." && parent != "/" && !parent.ends_with("..")) {
        PathParts parts = splitPath(parent);
        parent = parts.Parent;
        rest = parts.Name + "/" + rest;
        const Directory& found = directory(parent);
        if (found.Fd) {
            return keyIn(found, rest);
        }
        if (!found.Missing) {
            break;
        }
    }
    return {{}, path};
}
