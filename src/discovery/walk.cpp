#include "discovery/walk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/path_rules.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

namespace {

// Room for the names of a few thousand entries per read: a directory takes one or two reads.
constexpr size_t readSize = 256 * 1024;

// One entry of a directory: where its name lies among the directory's names, and what
// examining it reported.
struct Entry {
    size_t nameStart = 0;
    size_t nameSize = 0;
    MaybeError examineError;
    EntryStatus status;
};

// The names of one directory, each ended by a NUL for the system calls, and its entries.
struct Listing {
    std::string names;
    std::vector<Entry> entries;

    std::string_view name(const Entry& entry) const { return {names.data() + entry.nameStart, entry.nameSize}; }
};

EntryStatus statusOf(const struct stat& info)
{
    return {info.st_mode, info.st_size, info.st_mtim, nodeOf(info)};
}

// Every name of the open directory at path but "." and "..".
MaybeError readNames(int directory, const std::string& path, std::vector<char>& buffer, Listing& listing)
{
    for (;;) {
        ssize_t filled = getdents64(directory, buffer.data(), buffer.size());
        if (filled <= 0) {
            return filled == 0 ? MaybeError{} : systemError("readdirent", path, errno);
        }
        listing.names.reserve(listing.names.size() + static_cast<size_t>(filled));
        for (ssize_t offset = 0; offset < filled;) {
            const auto* record = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            offset += record->d_reclen;
            std::string_view name = record->d_name;
            if (name != "." && name != "..") {
                listing.entries.push_back({listing.names.size(), name.size(), std::nullopt, {}});
                listing.names.append(name).push_back('\0');
            }
        }
    }
}

// Examined relative to the open directory, which spares a lookup of the whole path; a path
// the system could not take as a whole is examined as a whole, so it fails as it should.
MaybeError examine(int directory, const std::string& prefix, std::string_view name, EntryStatus& status)
{
    struct stat info {};
    int result = 0;
    if (prefix.size() + name.size() < PATH_MAX) {
        result = fstatat(directory, name.data(), &info, AT_SYMLINK_NOFOLLOW);
    } else {
        result = lstat((prefix + std::string(name)).c_str(), &info);
    }
    if (result != 0) {
        return systemError("lstat", prefix + std::string(name), errno);
    }
    status = statusOf(info);
    return std::nullopt;
}

struct Walker {
    bool descend;
    const Exclusions& exclude;
    const EntryVisitor& visit;
    std::vector<std::string>* leftOut;
    std::optional<NodeId> output;
    std::vector<char> buffer;
    std::string path; // The entry at hand; its directory's entries share all of it but the name.
    size_t rootPrefixSize = 0;

    // Drops what exclude leaves out before anything is examined: a folder left out may be one
    // that cannot be read or is not worth a look (a .Trashes).
    void leaveOutExcluded(const std::string& prefix, Listing& listing)
    {
        if (exclude.names.empty() && exclude.paths.empty()) {
            return;
        }
        std::string below = prefix.substr(rootPrefixSize);
        size_t folderSize = below.size();
        std::erase_if(listing.entries, [&](const Entry& entry) {
            below.resize(folderSize);
            below.append(listing.name(entry));
            if (!isExcluded(exclude, below)) {
                return false;
            }
            if (leftOut) {
                leftOut->push_back(prefix + std::string(listing.name(entry)));
            }
            return true;
        });
    }

    // Reads every name of the directory at readFrom and examines each entry in sorted order,
    // then closes it: no directory stays open while its entries are walked.
    MaybeError readDirectory(const std::string& readFrom, const std::string& prefix, Listing& listing)
    {
        UniqueFd directory(open(readFrom.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!directory) {
            return systemError("open", path, errno);
        }
        if (MaybeError failure = readNames(directory.get(), path, buffer, listing)) {
            return failure;
        }
        leaveOutExcluded(prefix, listing);
        std::sort(listing.entries.begin(), listing.entries.end(),
                  [&](const Entry& a, const Entry& b) { return listing.name(a) < listing.name(b); });
        for (Entry& entry : listing.entries) {
            entry.examineError = examine(directory.get(), prefix, listing.name(entry), entry.status);
        }
        return std::nullopt;
    }

    MaybeError walk(const EntryStatus& status, bool isRoot)
    {
        if (!S_ISDIR(status.mode) || (!isRoot && !descend)) {
            return visit(path, &status, std::nullopt);
        }
        if (!isRoot && status.identity == output) {
            return std::nullopt;
        }
        std::string prefix = isRoot ? rootPrefix(path) : path + '/';
        if (isRoot) {
            rootPrefixSize = prefix.size();
        }
        Listing listing;
        // The root is read through its cleaned path, which its entries' paths begin with: the
        // system resolves "current/.." through the link, the paths listed do not.
        MaybeError readFailure = readDirectory(isRoot ? cleanPath(path) : path, prefix, listing);
        MaybeError visitError = visit(path, &status, readFailure);
        if (readFailure || visitError) {
            return visitError;
        }
        for (const Entry& entry : listing.entries) {
            path.assign(prefix).append(listing.name(entry));
            MaybeError error =
                entry.examineError ? visit(path, nullptr, entry.examineError) : walk(entry.status, false);
            if (error) {
                return error;
            }
        }
        return std::nullopt;
    }
};

} // namespace

MaybeError walkTree(const std::string& root, bool descend, const Exclusions& exclude, const EntryVisitor& visit,
                    std::vector<std::string>* leftOut, std::optional<NodeId> output)
{
    struct stat info {};
    if (lstat(root.c_str(), &info) != 0) {
        return visit(root, nullptr, systemError("lstat", root, errno));
    }
    Walker walker{descend, exclude, visit, leftOut, output, std::vector<char>(readSize), root};
    return walker.walk(statusOf(info), true);
}
