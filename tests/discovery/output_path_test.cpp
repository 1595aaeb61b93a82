/*
 * Checks how an input path and the settings turn into a target path, first with flat output, then
 * with the tree below the input kept, then for files that are copied under their own name. The
 * tables set Config fields, pass them through targetNaming and compare the text getOutputPath
 * returns, so no files are needed. The last test does use a real scan, because keeping the tree
 * works only if the scan's paths begin with the same cleaned input directory that the naming
 * strips off.
 */
#include "discovery/output_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/config.h"
#include "discovery/scan.h"
#include "testing/test_helpers.h"

namespace {

struct TargetCase {
    std::string Input;
    std::string OutputDir;
    std::string Format;
    std::string Expected;
};

// Only the last extension of the last name is replaced: a.b.flac becomes a.b.opus, and the dot in
// d.mp3/track belongs to a folder, so .opus is appended. A name that is all extension counts too,
// unlike in std::filesystem: d/.mp3 becomes d/.opus. "./" is not the exact word ".", so it
// collects flat in the current directory and music/rock is dropped. Output paths come out cleaned,
// as "/../out" giving /out shows.
const TargetCase targetCases[] = {
    // Exactly "." puts each target beside its input.
    {"music/rock/Song.MP3", ".", "opus", "music/rock/Song.opus"},
    {"Song.MP3", ".", "opus", "Song.opus"},
    {"./song.wav", ".", "opus", "song.opus"},
    {"../../a.mp3", ".", "opus", "../../a.opus"},
    {"/abs/dir/a.wav", ".", "opus", "/abs/dir/a.opus"},
    {"a.b.flac", ".", "opus", "a.b.opus"},
    {"d/.mp3", ".", "opus", "d/.opus"},
    {"d.mp3/track", ".", "opus", "d.mp3/track.opus"},

    // Any other OutputDir collects all targets flat inside it.
    {"music/rock/Song.MP3", "out", "ogg", "out/Song.ogg"},
    {"music/rock/Song.MP3", "out/", "opus", "out/Song.opus"},
    {"music/rock/Song.MP3", "./", "opus", "Song.opus"},
    {"music/rock/Song.MP3", "../out", "opus", "../out/Song.opus"},
    {"music/rock/Song.MP3", "/../out", "opus", "/out/Song.opus"},
    {"music/rock/Song.MP3", "/", "opus", "/Song.opus"},
    {"music/rock/Song.MP3", "", "opus", "Song.opus"},
    {"music/rock/Song.MP3", "music/rock", "opus", "music/rock/Song.opus"},

    // Only the exact word "ogg" chooses ".ogg"; the input's own extension case plays no part.
    {"x.OGG", ".", "ogg", "x.ogg"},
    {"x.ogg", ".", "ogg", "x.ogg"},
    {"x.ogg", ".", "opus", "x.opus"},
    {"x.wav", ".", "OGG", "x.opus"},
    {"x.wav", ".", "Ogg", "x.opus"},
    {"x.wav", ".", "ogg ", "x.opus"},
    {"x.wav", ".", "", "x.opus"},
    {"x.wav", ".", "mp3", "x.opus"},
};

TEST(GetOutputPath, NamesTheTargetFromOutputDirAndFormat)
{
    for (const TargetCase& c : targetCases) {
        Config config;
        config.OutputDir = c.OutputDir;
        config.Format = c.Format;
        EXPECT_EQ(getOutputPath(c.Input, targetNaming(config)), c.Expected)
            << c.Input << " with OutputDir [" << c.OutputDir << "] Format [" << c.Format << "]";
    }
}

struct TreeCase {
    std::string InputDir;
    std::string OutputDir;
    std::string Input; // As the scan of inputDir writes it.
    std::string Expected;
};

// The input directory is cleaned, cut from the front of the path, and the rest is put below the
// output directory. For "x//y/./" the cleaned form is x/y; cutting it from x/y/A/01.flac leaves
// A/01.flac, which gives out/A/01.opus. Cleaning goes by the text, so "x/../y" is y.
const TreeCase treeCases[] = {
    {"Music", "opus", "Music/A/B/01.flac", "opus/A/B/01.opus"},
    {"/home/u/Music", "/home/u/opus", "/home/u/Music/A/B/01.flac", "/home/u/opus/A/B/01.opus"},
    {"Music", "opus", "Music/01.flac", "opus/01.opus"},
    // However the input is written, the scan's paths begin with it cleaned.
    {".", "out", "A/01.flac", "out/A/01.opus"},
    {"./", "out", "A/01.flac", "out/A/01.opus"},
    {"./x", "out", "x/A/01.flac", "out/A/01.opus"},
    {"x/", "out", "x/A/01.flac", "out/A/01.opus"},
    {"x//y/./", "out", "x/y/A/01.flac", "out/A/01.opus"},
    {"x/../y", "out", "y/A/01.flac", "out/A/01.opus"},
    {"..", "out", "../A/01.flac", "out/A/01.opus"},
    {"../..", "out", "../../A/01.flac", "out/A/01.opus"},
    {"/", "/out", "/A/01.flac", "/out/A/01.opus"},
    // An input that is itself a file has no path below it.
    {"a.flac", "out", "a.flac", "out/a.opus"},
    {"./A/a.flac", "out", "./A/a.flac", "out/a.opus"},
    // Output directories as without the tree.
    {"Music", "./", "Music/A/01.flac", "A/01.opus"},
    {"Music", "", "Music/A/01.flac", "A/01.opus"},
    {"Music", "../opus/", "Music/A/01.flac", "../opus/A/01.opus"},
    {"Music", "Music", "Music/A/01.flac", "Music/A/01.opus"},
    // Names that look like path syntax stay names.
    {"Music", "out", "Music/.../..x/.mp3", "out/.../..x/.opus"},
    {"Music", "out", "Music/A.flac/b.wav", "out/A.flac/b.opus"},
    // Exactly "." is beside the input, with or without the tree.
    {"Music", ".", "Music/A/01.flac", "Music/A/01.opus"},
};

TEST(GetOutputPath, KeepsThePathBelowTheInputWithKeepTree)
{
    for (const TreeCase& c : treeCases) {
        // Format keeps its default here, and the expected names all end in .opus.
        Config config;
        config.InputDir = c.InputDir;
        config.OutputDir = c.OutputDir;
        config.KeepTree = true;
        EXPECT_EQ(getOutputPath(c.Input, targetNaming(config)), c.Expected)
            << c.Input << " from -input [" << c.InputDir << "] to -output [" << c.OutputDir << "]";
    }
}

// Items are lower-cased, given a leading dot and kept in order, and empty items vanish, so
// ",,Opus," yields just .opus. The lookup ignores the case of the extension it is given, but needs
// the dot and the full length: "opus", ".opu" and ".opuss" all miss.
TEST(CopyExtensions, ReadsACommaListInAnyCase)
{
    EXPECT_EQ(copyExtensions("opus,MP3"), (std::vector<std::string>{".opus", ".mp3"}));
    EXPECT_EQ(copyExtensions(",,Opus,"), (std::vector<std::string>{".opus"}));
    EXPECT_EQ(copyExtensions(""), std::vector<std::string>{});
    std::vector<std::string> copied = copyExtensions("opus,m4a");
    for (const char* extension : {".opus", ".OPUS", ".Opus", ".m4a"}) {
        EXPECT_TRUE(isCopiedExtension(extension, copied)) << extension;
    }
    for (const char* extension : {".ogg", "opus", ".opu", ".opuss", "", "."}) {
        EXPECT_FALSE(isCopiedExtension(extension, copied)) << extension;
    }
}

TEST(GetOutputPath, ACopyKeepsItsNameInTheTree)
{
    Config config;
    config.InputDir = "Music";
    config.OutputDir = "out";
    config.KeepTree = true;
    config.CopyExtensions = "opus,MP3";
    // One naming serves both calls below, so the name and the copy decision come from the same
    // settings.
    TargetNaming naming = targetNaming(config);
    struct Case {
        std::string Input;
        std::string Target;
        bool Copy;
    };
    // A copied file keeps its extension exactly as written, so y.MP3 stays y.MP3 although the list
    // is matched without regard to case. Files not on the list are still renamed to .opus.
    const Case cases[] = {
        {"Music/A/x.opus", "out/A/x.opus", true},  {"Music/A/y.MP3", "out/A/y.MP3", true},
        {"Music/z.Opus", "out/z.Opus", true},      {"Music/A/.mp3", "out/A/.mp3", true},
        {"Music/A/b.flac", "out/A/b.opus", false}, {"Music/A/a.ogg", "out/A/a.opus", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getOutputPath(c.Input, naming), c.Target) << c.Input;
        EXPECT_EQ(isCopy(c.Input, naming), c.Copy) << c.Input;
    }
}

// The naming and the walk agree on where the input's own part of a path ends.
TEST(GetOutputPath, KeepsTheTreeOfARealScan)
{
    TempDir scratch;
    CurrentDirectory inside(scratch.Path);
    scratch.dir("lib");
    scratch.dir("lib/A");
    scratch.dir("lib/A/Disc 2");
    scratch.file("lib/A/Disc 2/01.flac");
    scratch.file("lib/01.mp3");
    // The same directory written four ways must give the same targets; the absolute form also
    // makes the scanned paths absolute, and the whole prefix has to go.
    for (const std::string& inputDir : std::vector<std::string>{"lib", "./lib/", "lib//", scratch.Path + "/lib"}) {
        Config config;
        config.InputDir = inputDir;
        config.OutputDir = "out";
        config.KeepTree = true;
        Result<std::vector<AudioFile>> scan = scanAudioFiles(walkSettingsOf(config));
        // The message is evaluated only on failure, when there is an error to read, and the test
        // ends before value() is used.
        ASSERT_FALSE(scan.error()) << scan.error()->Text;
        std::vector<std::string> targets;
        for (const AudioFile& file : scan.value()) {
            targets.push_back(getOutputPath(file.Path, targetNaming(config)));
        }
        // 01.mp3 comes before the folder A because '0' sorts before 'A' in byte order.
        EXPECT_EQ(targets, (std::vector<std::string>{"out/01.opus", "out/A/Disc 2/01.opus"})) << inputDir;
    }
}

} // namespace
