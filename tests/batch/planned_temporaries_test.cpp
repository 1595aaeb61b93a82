/*
 * Checks which temporary-file prefixes are recognised as belonging to the targets of a run, and in
 * which directory, under three output layouts. The same three inputs go through each layout, which
 * builds its own Config, the naming derived from it and one PlannedTemporaries, and then asks
 * about pairs of directory and prefix. The pairs expected to be unknown matter as much as the
 * others: a right prefix in the wrong directory has to be turned down.
 */
#include "batch/planned_temporaries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/config.h"

namespace {

AudioFile file(const std::string& path)
{
    return AudioFile{.Path = path, .Format = ".mp3", .Size = 1, .Modified = {}};
}

struct PlannedCase {
    const char* Directory;
    const char* Prefix;
    bool Planned;
};

// Beside the inputs, in their own folders; flat in one; in a kept tree.
TEST(PlannedTemporaries, KnowsEachTargetsPrefixInItsOwnDirectory)
{
    std::vector<AudioFile> files{file("music/a.mp3"), file("music/rock/b.WAV"), file("c.d.flac")};
    struct Layout {
        const char* Output;
        bool KeepTree;
        std::vector<PlannedCase> Cases;
    };
    // The prefix is a dot, the file name without its last extension, then ".kalvon-": c.d.flac
    // gives ".c.d.kalvon-", and neither ".c.kalvon-" nor ".a.mp3.kalvon-" matches.
    const Layout layouts[] = {
        {".",
         false,
         {{"music", ".a.kalvon-", true},
          {"music/rock", ".b.kalvon-", true},
          {".", ".c.d.kalvon-", true},
          {"music", ".b.kalvon-", false},
          {"music/rock", ".a.kalvon-", false},
          {"music", ".a.mp3.kalvon-", false},
          {".", ".c.kalvon-", false}}},
        {"out", false, {{"out", ".a.kalvon-", true}, {"out", ".b.kalvon-", true}, {"music", ".a.kalvon-", false}}},
        {"out",
         true,
         {{"out/music", ".a.kalvon-", true}, {"out/music/rock", ".b.kalvon-", true}, {"out", ".a.kalvon-", false}}},
    };
    for (const Layout& layout : layouts) {
        Config config;
        config.OutputDir = layout.Output;
        config.KeepTree = layout.KeepTree;
        PlannedTemporaries planned(files, targetNaming(config));
        for (const PlannedCase& c : layout.Cases) {
            EXPECT_EQ(planned.planned(c.Directory, c.Prefix), c.Planned)
                << layout.Output << (layout.KeepTree ? " kept tree: " : ": ") << c.Directory << " " << c.Prefix;
        }
    }
}

} // namespace
