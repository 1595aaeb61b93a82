#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "discovery/exclusion.h"
#include "discovery/target_key.h"
#include "support/error.h"

// What lstat reported for an entry: a symbolic link's own type, size and time.
struct EntryStatus {
    mode_t Mode = 0;
    int64_t Size = 0;
    timespec Modified{};
    NodeId Identity;
};

// Called for every entry in walk order with what examining it reported (null when examining
// failed, or the failure of reading a directory's names). Returning an error stops the walk.
// The path lives only for the call.
using EntryVisitor = std::function<MaybeError(const std::string& path, const EntryStatus* status, MaybeError failure)>;

// Depth-first walk that follows no symbolic link: a directory comes before its contents,
// and the names of each directory are taken in byte-wise order. The root is used as written.
// Without descend, only the root directory itself is read. An entry below the root that
// exclude leaves out is neither examined nor visited, and a folder so left out not entered;
// its path is added to leftOut, when given. A directory below the root that is the output
// (by identity, whatever it is called) is neither read nor visited.
MaybeError walkTree(const std::string& root, bool descend, const Exclusions& exclude, const EntryVisitor& visit,
                    std::vector<std::string>* leftOut = nullptr, std::optional<NodeId> output = std::nullopt);
