/*
 * Tells whether a directory and temporary prefix belong to a listed file's target, by binary
 * search over sorted hashes paired with file positions, each hit confirmed against the rebuilt
 * target name.
 */
#include "batch/planned_temporaries.h"

#include <algorithm>
#include <functional>
#include <string>

#include "encoder/temporary.h"
#include "support/file_identity.h"
#include "support/path_rules.h"

namespace {

uint64_t hashOf(std::string_view directory, std::string_view prefix)
{
    return mixHash(std::hash<std::string_view>{}(directory), std::hash<std::string_view>{}(prefix));
}

} // namespace

bool PlannedTemporaries::planned(std::string_view directory, std::string_view prefix)
{
    if (!indexed) {
        index.reserve(files.size());
        // Only positions are kept, so the file list must not change once this has run.
        for (uint32_t i = 0; i < files.size(); ++i) {
            std::string target = getOutputPath(files[i].Path, naming);
            index.emplace_back(hashOf(directoryPart(target), temporaryPrefix(lastElement(target))), i);
        }
        std::sort(index.begin(), index.end());
        indexed = true;
    }
    // Equal hashes are rare: the targets are named again to tell them apart.
    uint64_t hash = hashOf(directory, prefix);
    // Position 0 sorts lowest among equal hashes: with (5,2), (5,7), (9,0), a search for 5 starts
    // at (5,2) and the loop stops at 9.
    auto found = std::lower_bound(index.begin(), index.end(), std::pair<uint64_t, uint32_t>{hash, 0});
    for (; found != index.end() && found->first == hash; ++found) {
        std::string target = getOutputPath(files[found->second].Path, naming);
        if (directoryPart(target) == directory && temporaryPrefix(lastElement(target)) == prefix) {
            return true;
        }
    }
    return false;
}
