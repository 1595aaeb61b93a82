/*
 * Checks the relative path that leads from a target's directory back to its source file. The first
 * test works on plain text; the second builds real folders and links, because there the right
 * answer depends on where the file system leads. Each computed path is also resolved back from the
 * target and must name the input again.
 */
#include "discovery/source_path.h"

#include <gtest/gtest.h>

#include "testing/test_helpers.h"

namespace {

TEST(RelativePath, LeadsFromOneDirectoryToTheOtherPath)
{
    struct Case {
        const char* From;
        const char* To;
        const char* Path;
    };
    // Shared leading elements are dropped, then each one left in From costs a "..": /copy/A/B and
    // /lib/A share none, so three are needed.
    const Case cases[] = {
        {"/music/A", "/music/A/01.flac", "01.flac"},
        {"/copy/A/B", "/lib/A/01.flac", "../../../lib/A/01.flac"},
        {"/copy", "/copy/A/01.flac", "A/01.flac"},
        {"/", "/lib/01.flac", "lib/01.flac"},
        {"/lib/A", "/01.flac", "../../01.flac"},
        {"/lib/Ab", "/lib/A/01.flac", "../A/01.flac"}, // Elements compare whole, not by their first letters.
        {"/a/b", "/a/b", "."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relativePath(c.From, c.To), c.Path) << c.From << " to " << c.To;
    }
}

// Links and ".." lead where the file system takes them, not where the text points.
TEST(SourceFromTarget, ResolvesBothDirectoriesAsTheSystemDoes)
{
    TempDir dir;
    dir.dir("lib");
    dir.dir("lib/A");
    dir.file("lib/A/01.flac");
    dir.dir("copy");
    dir.dir("copy/A");
    dir.link("music", "lib/A");    // A link to a directory...
    dir.link("copy/up", "../lib"); // ...and one whose ".." is the link's target's parent.
    dir.link("copy/A/song.flac", "../../lib/A/01.flac");
    CurrentDirectory inside(dir.Path);
    // The table below keeps only a pointer into this string, so it must outlive the cases.
    std::string absolute = dir.at("lib/A/01.flac");
    struct Case {
        const char* Input;
        const char* Target;
        const char* Source;
    };
    // In copy/up/../lib/A, up leads to lib and ".." to the scratch directory, so the target lies
    // beside its input and 01.flac is enough.
    const Case cases[] = {
        {"lib/A/01.flac", "lib/A/01.opus", "01.flac"},
        {"music/01.flac", "copy/A/01.opus", "../../lib/A/01.flac"},
        {"music/../A/01.flac", "lib/01.opus", "A/01.flac"}, // music/.. is lib, not the current directory.
        {"lib/A/01.flac", "copy/up/../lib/A/01.opus", "01.flac"},
        {"./lib//A/01.flac", "copy/A/x.opus", "../../lib/A/01.flac"},
        {absolute.c_str(), "copy/x.opus", "../lib/A/01.flac"},
        {"copy/A/song.flac", "copy/x.opus", "A/song.flac"}, // The input's own name is not followed.
    };
    for (const Case& c : cases) {
        PathResolver resolver;
        Result<std::string> source = sourceFromTarget(c.Input, c.Target, resolver);
        ASSERT_FALSE(source.error()) << c.Input << ": " << (source.error() ? source.error()->Text : "");
        EXPECT_EQ(source.value(), c.Source) << c.Input << " into " << c.Target;
        // The way back: the path just computed, read from the target's directory, must give the
        // input's resolved path.
        Result<std::string> named = sourceNamedBy(c.Target, source.value(), resolver);
        Result<std::string> input = resolver.file(c.Input);
        ASSERT_FALSE(named.error());
        EXPECT_EQ(named.value(), input.value()) << c.Input;
    }
    PathResolver resolver;
    Result<std::string> missing = sourceFromTarget("lib/B/01.flac", "copy/x.opus", resolver);
    ASSERT_TRUE(missing.error().has_value());
    // The error names the directory lib/B, not the file, since the directory is what gets
    // resolved.
    EXPECT_EQ(missing.error()->Text, "lstat lib/B: no such file or directory");
}

} // namespace
