/*
 * Works out the relative path by which a target can name its source, and reads such a name back.
 * Both directions rest on a resolver that turns a directory into its real absolute path, starting
 * from its parent and keeping each answer, errors included, as long as the resolver lives. For a
 * file only the directory is resolved, and its own name is then added. Two resolved paths are
 * compared element by element to find the way from one to the other.
 */
#include "discovery/source_path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

#include "support/path_rules.h"
#include "support/system_error.h"

namespace {

// The text before the last "/", as the system reads it: "." without one, "/" for the root's own.
std::string rawDirectory(std::string_view path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    // The text is left uncleaned on purpose: cleaning "link/.." would give the folder that holds
    // the link, whereas the resolver follows the link first and then goes up.
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::vector<std::string_view> elementsOf(std::string_view path)
{
    std::vector<std::string_view> elements;
    for (size_t start = 0; start < path.size();) {
        size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            elements.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return elements;
}

Result<std::string> realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return systemError("realpath", path, errno);
    }
    return std::string(resolved);
}

} // namespace

std::string relativePath(std::string_view from, std::string_view to)
{
    std::vector<std::string_view> fromElements = elementsOf(from);
    std::vector<std::string_view> toElements = elementsOf(to);
    size_t common = 0;
    // Whole elements are compared, so "/lib" and "/library" share nothing. From "/m/out/A" to
    // "/m/lib/A/01.flac" only "m" is common: two elements remain to climb out of and three to go
    // down, which gives "../../lib/A/01.flac".
    while (common < fromElements.size() && common < toElements.size() && fromElements[common] == toElements[common]) {
        ++common;
    }
    std::string path;
    for (size_t i = common; i < fromElements.size(); ++i) {
        path += path.empty() ? ".." : "/..";
    }
    for (size_t i = common; i < toElements.size(); ++i) {
        path += path.empty() ? "" : "/";
        path += toElements[i];
    }
    return path.empty() ? "." : path;
}

Result<std::string> PathResolver::directory(const std::string& path)
{
    auto found = resolved.find(path);
    if (found == resolved.end()) {
        // resolve comes back to directory for the parent and may insert into the map, which can
        // invalidate found; it is therefore set anew from what emplace returns. An error is stored
        // like a path, so a directory that failed is not tried again.
        found = resolved.emplace(path, resolve(path)).first;
    }
    return found->second;
}

Result<std::string> PathResolver::file(std::string_view path)
{
    Result<std::string> parent = directory(rawDirectory(path));
    if (parent.error()) {
        return parent;
    }
    return joinPath(parent.value(), lastElement(path));
}

// Element by element from the already resolved parent: only a link costs more than one lstat.
Result<std::string> PathResolver::resolve(const std::string& path)
{
    if (path == "/") {
        return path;
    }
    // Ends the recursion for relative paths, as "/" does for absolute ones. The directory of a
    // bare name is ".", and that of "." is "." again, so without this case the calls would not
    // end.
    if (path.find('/') == std::string::npos && (path == "." || path.empty())) {
        return realPath(".");
    }
    std::string_view name = lastElement(path);
    Result<std::string> parent = directory(rawDirectory(path));
    // An empty name comes from a trailing slash. It and "." stand for the parent itself: "a/" and
    // "a/." both resolve as "a".
    if (parent.error() || name.empty() || name == ".") {
        return parent;
    }
    if (name == "..") {
        // Going up by text is right here because the parent has no links left in it. Above the
        // root it stays at "/".
        return directoryPart(parent.value());
    }
    std::string joined = joinPath(parent.value(), name);
    struct stat info {};
    if (lstat(joined.c_str(), &info) != 0) {
        return systemError("lstat", path, errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return realPath(joined);
    }
    return S_ISDIR(info.st_mode) ? Result<std::string>(joined) : systemError("lstat", path, ENOTDIR);
}

Result<std::string> sourceFromTarget(std::string_view input, std::string_view target, PathResolver& resolver)
{
    Result<std::string> from = resolver.directory(rawDirectory(target));
    // The input is resolved only when the target's directory was; otherwise the first error is
    // passed on through to.
    Result<std::string> to = from.error() ? from : resolver.file(input);
    if (to.error()) {
        return to;
    }
    return relativePath(from.value(), to.value());
}

Result<std::string> sourceNamedBy(std::string_view target, std::string_view source, PathResolver& resolver)
{
    // The directory is put in front as raw text, so that a ".." at the start of the source is
    // applied after any link in the target's directory has been followed.
    std::string path = source.starts_with('/') ? std::string(source) : rawDirectory(target) + "/" + std::string(source);
    Result<std::string> resolved = resolver.file(path);
    if (!resolved.error()) {
        return resolved;
    }
    // A source whose directory is gone is named by its text below the target's directory.
    Result<std::string> from = resolver.directory(rawDirectory(target));
    // Only the target's directory has to exist for this. With from at "/m/out", the source
    // "../gone/a.flac" becomes "/m/gone/a.flac" by text alone.
    return from.error() ? from
                        : Result<std::string>(
                              cleanPath(source.starts_with('/') ? source : from.value() + "/" + std::string(source)));
}
