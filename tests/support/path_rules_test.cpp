/*
 * Checks the functions that take paths apart, join them and clean them, with tables of inputs and
 * expected results. They are judged as text alone, so the tests create no files. Splitting off the
 * directory and joining also clean their result, so the rules of the last table show up in theirs.
 */
#include "support/path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The views point to string literals, which live as long as the program.
struct OneArgumentCase {
    std::string_view Path;
    std::string_view Expected;
};

TEST(PathRules, ExtensionIsFromTheLastDotOfTheLastElement)
{
    // A name that is nothing but a dot and letters counts as all extension, and a final dot is an
    // extension by itself. Dots in directories do not count, so album.mp3/track has none. The case
    // of the letters is kept.
    const OneArgumentCase cases[] = {
        {"a.mp3", ".mp3"},
        {"Song.MP3", ".MP3"},
        {"x.FlAc", ".FlAc"},
        {"a.b.flac", ".flac"},
        {"song.mp3.bak", ".bak"},
        {".mp3", ".mp3"},
        {"d/.mp3", ".mp3"},
        {"a.", "."},
        {"music.d/rock/Song.wav", ".wav"},
        {"album.mp3/track", ""},
        {"album.mp3/", ""},
        {"README", ""},
        {"", ""},
        {"/", ""},
    };
    for (const OneArgumentCase& c : cases) {
        EXPECT_EQ(extensionOf(c.Path), c.Expected) << c.Path;
    }
}

TEST(PathRules, LastElementFollowsTheLastSlash)
{
    // After a final slash nothing is left, so the result is empty and not the directory's name.
    const OneArgumentCase cases[] = {
        {"music/rock/Song.MP3", "Song.MP3"},
        {"Song.MP3", "Song.MP3"},
        {"/a.mp3", "a.mp3"},
        {"./a.mp3", "a.mp3"},
        {"a/", ""},
        {"/", ""},
        {"", ""},
    };
    for (const OneArgumentCase& c : cases) {
        EXPECT_EQ(lastElement(c.Path), c.Expected) << c.Path;
    }
}

TEST(PathRules, DirectoryPartIsCleanedAndNeverEmpty)
{
    // What stands before the last slash is cleaned: a/../b/c.mp3 gives a/../b and then b. Where
    // nothing is left the answer is a dot, so the result can be used as a directory.
    const OneArgumentCase cases[] = {
        {"music/rock/Song.MP3", "music/rock"},
        {"Song.MP3", "."},
        {"", "."},
        {"./a.mp3", "."},
        {"/a.mp3", "/"},
        {"d/.mp3", "d"},
        {"a//b.mp3", "a"},
        {"./music//rock/./x.mp3", "music/rock"},
        {"../a.mp3", ".."},
        {"../../a.mp3", "../.."},
        {"a/../b/c.mp3", "b"},
        {"/x/y/", "/x/y"},
    };
    for (const OneArgumentCase& c : cases) {
        EXPECT_EQ(directoryPart(c.Path), c.Expected) << c.Path;
    }
}

TEST(PathRules, JoinPutsOneSlashBetweenAndCleans)
{
    struct JoinCase {
        std::string_view First;
        std::string_view Second;
        std::string_view Expected;
    };
    // An empty first part adds no slash, or "a.opus" would become a path from the root. A second
    // part that starts with a slash does not replace the first: a and /b give a//b, cleaned to
    // a/b. A second part may climb: a and ../b give a/../b, which is b.
    const JoinCase cases[] = {
        {".", "a.opus", "a.opus"},
        {"./converted/", "a.opus", "converted/a.opus"},
        {"../out", "a.opus", "../out/a.opus"},
        {"/../out", "a.opus", "/out/a.opus"},
        {"out/..", "a.opus", "a.opus"},
        {"../..", "a.mp3", "../../a.mp3"},
        {"music", "a.mp3", "music/a.mp3"},
        {"/", "a.mp3", "/a.mp3"},
        {"a", "/b", "a/b"},
        {"a", "../b", "b"},
        {"a", "", "a"},
        {"", "a.opus", "a.opus"},
        {"", "./a//b", "a/b"},
        {"", "/a", "/a"},
        {"", "", "."},
        {"link/", "a.mp3", "link/a.mp3"},
    };
    for (const JoinCase& c : cases) {
        EXPECT_EQ(joinPath(c.First, c.Second), c.Expected) << c.First << " + " << c.Second;
    }
}

TEST(PathRules, CleanIsPurelyTextual)
{
    // A ".." takes away the name before it; in a/../../b the first removes a and the second has
    // nothing left to remove, so ../b remains. Directly below the root it is dropped instead.
    // Names such as "..." or "..b" are ordinary ones.
    const OneArgumentCase cases[] = {
        {"", "."},
        {".", "."},
        {"./.", "."},
        {"/", "/"},
        {"//", "/"},
        {"/.", "/"},
        {"a//b/./c/", "a/b/c"},
        {"./music", "music"},
        {"a/b/..", "a"},
        {"a/..", "."},
        {"..", ".."},
        {"../../x", "../../x"},
        {"a/../../b", "../b"},
        {"../a/..", ".."},
        {"x/./../..", ".."},
        {"/..", "/"},
        {"/../a/../..", "/"},
        {"/a/./b/../c", "/a/c"},
        {"//a//", "/a"},
        {"...", "..."},
        {"a/.../b", "a/.../b"},
        {".a/..b/.c.", ".a/..b/.c."},
    };
    for (const OneArgumentCase& c : cases) {
        EXPECT_EQ(cleanPath(c.Path), c.Expected) << c.Path;
    }
}

} // namespace
