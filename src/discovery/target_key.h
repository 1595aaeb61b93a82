#pragma once

#include <compare>
#include <string>
#include <sys/stat.h>

#include "support/unique_fd.h"

// Which file an entry is: its device and inode, in an order that lists of them can be sorted by.
struct NodeId {
    dev_t Device = 0;
    ino_t Inode = 0;
    auto operator<=>(const NodeId&) const = default;
};

NodeId nodeOf(const struct stat& info);

// The file a target reaches: one that exists by its identity, one still to be made by the
// existing directory it would go into and the rest of its path. A target the file system
// cannot place (its directory is a file, say) is known by its text; the encoder will fail on it.
struct TargetKey {
    NodeId Identity;
    std::string Rest;     // Empty for a file that exists.
    bool Regular = false; // Of a file that exists.
    bool Linked = false;  // The path itself is a symbolic link, which the target's name will replace.
    bool operator==(const TargetKey& other) const { return Identity == other.Identity && Rest == other.Rest; }
};

// Whether an open directory takes names that differ in letter case as one.
using CaseFoldProbe = bool (*)(int directory);

// Turns target paths into the files they reach, following symbolic links as writing them would
// and folding case where a directory does. One directory is held open for the run of targets
// that go into it (and one more above it), so that each of them is looked up by its name alone.
class KeyMaker {
public:
    explicit KeyMaker(CaseFoldProbe probe) : probe(probe) {}

    TargetKey keyOf(std::string path);

private:
    struct Directory {
        std::string Path;
        UniqueFd Fd;
        bool Missing = false; // It does not exist (when fd is not open).
        NodeId Identity;
        bool FoldsCase = false;
    };

    CaseFoldProbe probe;
    Directory last;
    Directory before; // A target still to be made looks at two: its own, missing, and one above.

    TargetKey followed(std::string path, bool& linked);
    const Directory& directory(const std::string& path);
    TargetKey keyIn(const Directory& found, const std::string& rest) const;
    TargetKey missingKey(const std::string& path, std::string parent, std::string name);
};
