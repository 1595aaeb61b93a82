#pragma once

#include <map>
#include <string>
#include <sys/types.h>

#include "support/error.h"
#include "support/file_identity.h"

// A file this run converted, with what must still hold before its original may go.
struct OriginalWithTarget {
    std::string Original;
    std::string Target;
    uint64_t OriginalFingerprint; // Of its identity as it was converted (support/file_identity.h).
    uint64_t TargetFingerprint;   // Of its identity as it was checked under the target's name.
    bool Recorded = true;         // The target records its source (a copy as it is does not).
};

// How a target's name is put on stable storage before its original goes: its directory synced
// at once (right after each conversion), or one syncfs per file system (for a whole batch).
enum class Durability { EachDirectory, EachFileSystem };

// The one way an original is removed: the target must still be the file that was checked, its
// name on disk, and the original still the file that was converted and not the target itself.
// A target that records its source says first that it is now the only copy (KALVON_ORIGINAL
// flipped to gone, on disk); from then on the flipped file is the one checked. Errors say
// which of these failed, "mark TARGET: reason", or "remove PATH: reason".
class OriginalRemover {
public:
    explicit OriginalRemover(Durability durability) : durability(durability) {}
    MaybeError remove(const OriginalWithTarget& file);

private:
    Durability durability;
    std::map<dev_t, MaybeError> synced; // Each file system's syncfs, made once.

    MaybeError makeDurable(const OriginalWithTarget& file, dev_t device);
};
