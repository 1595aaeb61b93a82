#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "support/result.h"

// A target that pruning found: its original is gone, and the target said it was kept.
struct PrunableTarget {
    std::string Target;   // Below the output directory, as the walk of it names it.
    std::string Source;   // Where its original was, resolved from the target's directory.
    uint64_t Fingerprint; // Of its identity when it was judged (support/file_identity.h).
};

// What became of a target that was to go. A file that another run removed first, or that is no
// longer the one judged (rewritten, replaced, its original back), is neither removed nor a fault.
enum class TargetRemoval { Removed, AlreadyGone, Changed };

// The one way a target is removed, and only a target, never an original: the file must lie below
// the output directory, reached through no symbolic link from there, still be the file that was
// judged, and its original still be missing. Errors read "remove TARGET: reason".
class TargetRemover {
public:
    explicit TargetRemover(std::string outputDir) : outputDir(std::move(outputDir)) {}
    Result<TargetRemoval> remove(const PrunableTarget& target);

    // Removes each directory below the output directory that the removals left empty, deepest
    // first; one that holds anything else stays, and so does every directory above.
    void removeEmptiedDirectories();

private:
    std::string outputDir;
    std::set<std::string> emptied; // Directories that held a removed target, below outputDir.
};
