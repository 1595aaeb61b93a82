#include "discovery/exclusion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ExclusionCase {
    std::vector<std::string> Patterns;
    std::string Path; // Below the input.
    bool Excluded;
};

const ExclusionCase exclusionCases[] = {
    // Without "/": the last name, at any depth.
    {{"._*"}, "._01 Intro.ogg", true},
    {{"._*"}, "Album/._01 Intro.ogg", true},
    {{"._*"}, "Album/01 Intro.ogg", false},
    {{"._*"}, "._Album/01 Intro.ogg", false}, // Its folder was the one to leave out.
    {{".Trashes"}, ".Trashes", true},
    {{".Trashes"}, "a/b/.Trashes", true},
    {{".Trashes"}, ".Trashes2", false},
    {{"*.part"}, "Live/x.mp3.part", true},
    {{"*"}, ".hidden", true}, // A leading dot is a character like any other.
    {{"[ab].mp3"}, "b.mp3", true},
    {{"[ab].mp3"}, "c.mp3", false},
    {{"?.mp3"}, "ab.mp3", false},
    {{""}, "a.mp3", false},

    // With "/": the whole path, one name per element.
    {{"Podcasts/*"}, "Podcasts/Show", true},
    {{"Podcasts/*"}, "Podcasts", false},
    {{"Podcasts/*"}, "Music/Podcasts/Show", false},
    {{"Podcasts/*.mp3"}, "Podcasts/a/b.mp3", false}, // "*" stays within one name.
    {{"*/Live"}, "Band/Live", true},
    {{"*/Live"}, "Live", false},

    // "**" as a whole element: any number of folders, none included.
    {{"**/Live"}, "Live", true},
    {{"**/Live"}, "a/b/c/Live", true},
    {{"**/Live"}, "a/Live/x", false},
    {{"Rock/**/demo*"}, "Rock/demo 1.flac", true},
    {{"Rock/**/demo*"}, "Rock/A/B/demo 1.flac", true},
    {{"Rock/**/demo*"}, "Jazz/A/demo 1.flac", false},
    {{"Rock/**"}, "Rock/A", true},
    {{"a/**/**/b"}, "a/b", true},
    {{"a/**b/c"}, "a/x/yb/c", false}, // Within an element, "**" is a plain "*".
    {{"a/**b/c"}, "a/xb/c", true},

    // Any one pattern is enough.
    {{"*.part", "Podcasts/*", "._*"}, "Podcasts/Show", true},
    {{"*.part", "Podcasts/*", "._*"}, "a/._x", true},
    {{"*.part", "Podcasts/*", "._*"}, "a/x.flac", false},
};

TEST(Exclusions, MatchNamesAtAnyDepthAndPathsWithSlashesWhole)
{
    for (const ExclusionCase& c : exclusionCases) {
        SCOPED_TRACE(c.Patterns.front() + " on " + c.Path);
        EXPECT_EQ(isExcluded(makeExclusions(c.Patterns), c.Path), c.Excluded);
    }
}

} // namespace
