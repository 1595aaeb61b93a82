/*
 * Checks which files a scan lists, in what order, under which paths and with what size, time and
 * format, as well as what it leaves out and how it fails. Each test builds a scratch tree, runs
 * scanAudioFiles with settings made from a Config, and compares the list with literal values. The
 * fixture makes the tree the current directory, so relative roots such as "." or "./music" refer
 * to it. Order is part of nearly every comparison, so a change in the walk's sorting shows up
 * throughout.
 */
#include "discovery/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testing/test_helpers.h"

namespace {

using Paths = std::vector<std::string>;

// Config fields other than the two set here keep their defaults, so tests that need copying or
// exclusion fill a Config themselves.
Result<std::vector<AudioFile>> scan(const std::string& root, bool recursive = true)
{
    Config config;
    config.InputDir = root;
    config.Recursive = recursive;
    return scanAudioFiles(walkSettingsOf(config));
}

// Needs a result that succeeded, and keeps the scan's order, which the callers compare.
Paths pathsOf(const Result<std::vector<AudioFile>>& result)
{
    Paths paths;
    for (const AudioFile& file : result.value()) {
        paths.push_back(file.Path);
    }
    return paths;
}

// Scans from inside a scratch tree, so that roots and the paths found stay short and literal.
class ScanTest : public testing::Test {
protected:
    TempDir tree;
    // Members are built in declaration order, so tree must stand first for its Path to be ready
    // here; it is also destroyed last.
    CurrentDirectory inside{tree.Path};

    Paths scanPaths(const std::string& root, bool recursive = true)
    {
        Result<std::vector<AudioFile>> result = scan(root, recursive);
        EXPECT_FALSE(result.error()) << root << ": " << result.error()->Text;
        return pathsOf(result);
    }
};

// Only the last extension counts, so song.mp3.bak is out while a.b.flac is in, and a bare "mp3"
// without a dot is no match. The folder album.mp3 is entered, not listed, but the pipe is listed:
// an entry that is not a directory need not be a regular file. Format comes out in lower case
// whatever the name looks like.
TEST_F(ScanTest, JudgesEntriesByTheirExtensionInAnyCase)
{
    for (const char* name : {"Song.MP3", "x.FlAc", ".mp3", "b.wav", "c.ogg", "d.m4a", "e.aac", "f.WMA", "a.b.flac",
                             "song.mp3.bak", "song.opus", "README", "notes.txt", "mp3", "g.mp", "h.mp33"}) {
        tree.file(name);
    }
    tree.dir("album.mp3");
    tree.file("album.mp3/track");
    tree.fifo("pipe.wav");

    Result<std::vector<AudioFile>> result = scan(".");
    ASSERT_FALSE(result.error()) << result.error()->Text;
    std::vector<std::string> found;
    for (const AudioFile& file : result.value()) {
        found.push_back(file.Path + " " + std::string(file.Format));
    }
    EXPECT_EQ(found,
              (std::vector<std::string>{".mp3 .mp3", "Song.MP3 .mp3", "a.b.flac .flac", "b.wav .wav", "c.ogg .ogg",
                                        "d.m4a .m4a", "e.aac .aac", "f.WMA .wma", "pipe.wav .wav", "x.FlAc .flac"}));
}

// A file listed only because it is to be copied has an empty Format, while c.mp3, being both audio
// and on the copy list, keeps .mp3. e.png is neither, and the name "opus" has no extension to
// match.
TEST_F(ScanTest, ListsWhatIsCopiedWhateverItsExtension)
{
    for (const char* name : {"a.opus", "b.OPUS", "c.mp3", "d.jpg", "e.png", "f.flac", "opus"}) {
        tree.file(name);
    }
    Config config;
    config.InputDir = ".";
    config.CopyExtensions = "Opus,jpg,mp3";
    Result<std::vector<AudioFile>> result = scanAudioFiles(walkSettingsOf(config));
    ASSERT_FALSE(result.error()) << result.error()->Text;
    std::vector<std::string> found;
    for (const AudioFile& file : result.value()) {
        found.push_back(file.Path + " [" + std::string(file.Format) + "]");
    }
    EXPECT_EQ(found,
              (std::vector<std::string>{"a.opus []", "b.OPUS []", "c.mp3 [.mp3]", "d.jpg []", "f.flac [.flac]"}));
}

// A folder's contents appear at the place of its own name: "a" is a prefix of "a-b.mp3" and sorts
// before it, so everything in a comes first. Bytes compare as unsigned, which puts 0xc3 after 'z';
// as signed values it would lead the list. Folders with a leading dot are entered like others.
TEST_F(ScanTest, TakesNamesOfEachDirectoryInByteOrderBeforeGoingOn)
{
    // Sorting whole paths instead would put a-b.mp3 and a.mp3 before a/z.mp3, since '-' and '.' sort before '/'.
    for (const char* name : {"a.mp3", "a-b.mp3", "B.mp3", "z.mp3", "\xc3\xa9.mp3", "_.mp3"}) {
        tree.file(name);
    }
    for (const char* name : {"a", "a/y", ".cache"}) {
        tree.dir(name);
    }
    for (const char* name : {"a/y/deep.wav", "a/z.mp3", "a/Z.mp3", ".cache/x.mp3"}) {
        tree.file(name);
    }
    EXPECT_EQ(scanPaths("."), (Paths{".cache/x.mp3", "B.mp3", "_.mp3", "a/Z.mp3", "a/y/deep.wav", "a/z.mp3", "a-b.mp3",
                                     "a.mp3", "z.mp3", "\xc3\xa9.mp3"}));
}

TEST_F(ScanTest, FormsPathsFromTheRootAsWritten)
{
    tree.dir("music");
    tree.file("music/a.mp3");
    tree.file("song.wav");
    tree.link("link", "music");
    // This link leads to a directory, yet it is expected as an entry of its own and is not
    // entered, so music/a.mp3 appears once.
    tree.link("linked.mp3", "music");
    tree.dir("deep");
    tree.dir("deep/er");

    struct RootCase {
        std::string From;
        std::string Root;
        Paths Expected;
    };
    // A directory root is cleaned before names are joined to it: ".//music//" gives music/a.mp3. A
    // root that is a file keeps its spelling, so ./song.wav stays as it is. The root "link" finds
    // nothing because the link itself has no audio extension.
    const RootCase cases[] = {
        {".", "./song.wav", {"./song.wav"}},
        {".", "song.wav", {"song.wav"}},
        {".", "./music", {"music/a.mp3"}},
        {".", "music/", {"music/a.mp3"}},
        {".", ".//music//", {"music/a.mp3"}},
        {".", tree.Path + "/music", {tree.Path + "/music/a.mp3"}},
        {"deep/er", "../..", {"../../linked.mp3", "../../music/a.mp3", "../../song.wav"}},
        {"deep", "../music/../music", {"../music/a.mp3"}},

        // A symbolic link as root is judged as the one entry; a trailing slash goes through it.
        {".", "link", {}},
        {".", "linked.mp3", {"linked.mp3"}},
        {".", "link/", {"link/a.mp3"}},
    };
    for (const RootCase& c : cases) {
        // From is relative to the scratch tree, so each case depends on the previous directory
        // having been left again; the object lives for one round of the loop.
        CurrentDirectory from(c.From);
        EXPECT_EQ(scanPaths(c.Root), c.Expected) << "root " << c.Root << " from " << c.From;
    }
}

TEST_F(ScanTest, ListsSymbolicLinksWithTheirOwnSizeAndTime)
{
    tree.dir("music");
    tree.file("music/a.mp3", "12345");
    tree.link("dir.mp3", "music");
    tree.link("dangling.flac", "nothing/here");
    tree.link("file.wav", "music/a.mp3");

    // The first element is the access time, left alone by UTIME_OMIT, and the second the
    // modification time. The half second shows whether fractions survive the scan.
    const timespec fileTime[] = {{0, UTIME_OMIT}, {1'000'000'000, 500'000'000}};
    const timespec linkTime[] = {{0, UTIME_OMIT}, {1'200'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "music/a.mp3", fileTime, 0), 0);
    for (const char* link : {"dir.mp3", "dangling.flac", "file.wav"}) {
        // AT_SYMLINK_NOFOLLOW sets the time of the link itself. Without it dangling.flac would
        // fail, and file.wav would overwrite the time just given to music/a.mp3.
        ASSERT_EQ(utimensat(AT_FDCWD, link, linkTime, AT_SYMLINK_NOFOLLOW), 0) << link;
    }

    Result<std::vector<AudioFile>> result = scan(".");
    ASSERT_FALSE(result.error()) << result.error()->Text;
    // The arrays below run parallel to this order and have four elements, so the loop may only
    // start when exactly these paths were found.
    ASSERT_EQ(pathsOf(result), (Paths{"dangling.flac", "dir.mp3", "file.wav", "music/a.mp3"}));

    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    using Time = std::chrono::system_clock::time_point;
    const Time linkModified(seconds(1'200'000'000));
    const Time fileModified = Time(seconds(1'000'000'000)) + std::chrono::milliseconds(500);
    // "nothing/here" has 12 characters, "music" 5 and "music/a.mp3" 11; the last 5 is the content
    // "12345" of the real file.
    const int64_t expectedSize[] = {12, 5, 11, 5}; // A link's size is the length of its target text.
    const Time expectedTime[] = {linkModified, linkModified, linkModified, fileModified};
    const char* expectedFormat[] = {".flac", ".mp3", ".wav", ".mp3"};
    for (size_t i = 0; i < result.value().size(); ++i) {
        const AudioFile& file = result.value()[i];
        EXPECT_EQ(file.Size, expectedSize[i]) << file.Path;
        // Both sides are turned into nanosecond counts, so a mismatch prints as plain numbers and
        // no fraction is lost.
        EXPECT_EQ(nanoseconds(file.Modified.time_since_epoch()).count(),
                  nanoseconds(expectedTime[i].time_since_epoch()).count())
            << file.Path;
        EXPECT_EQ(file.Format, expectedFormat[i]) << file.Path;
    }
}

// Folders are passed over without an error, while a link to a folder is still listed because it
// counts as an entry. A root that is itself a file is found in either mode.
TEST_F(ScanTest, WithoutRecursionStaysInTheRootDirectory)
{
    tree.file("a.mp3");
    tree.dir("sub");
    tree.file("sub/b.mp3");
    tree.dir("sub/deeper");
    tree.file("sub/deeper/c.mp3");
    tree.link("linked.mp3", "sub");

    EXPECT_EQ(scanPaths(".", false), (Paths{"a.mp3", "linked.mp3"}));
    EXPECT_EQ(scanPaths("./sub", false), (Paths{"sub/b.mp3"}));
    EXPECT_EQ(scanPaths("sub/b.mp3", false), (Paths{"sub/b.mp3"}));
    EXPECT_EQ(scanPaths(".", true), (Paths{"a.mp3", "linked.mp3", "sub/b.mp3", "sub/deeper/c.mp3"}));
}

TEST_F(ScanTest, LeavesOutWhatThePatternsMatchBelowTheRoot)
{
    for (const char* name :
         {"music", "music/A", "music/A/.Trashes", "music/A/.Trashes/501", "music/A/Podcasts", "music/Podcasts",
          "music/Podcasts/Show", "music/Rock", "music/Rock/Live", "music/Rock/Live/1990"}) {
        tree.dir(name);
    }
    for (const char* name : {"music/A/01.flac", "music/A/._01.flac", "music/A/.Trashes/501/gone.mp3",
                             "music/A/Podcasts/x.mp3", "music/Podcasts/top.mp3", "music/Podcasts/Show/ep1.mp3",
                             "music/Rock/Live/a.wav", "music/Rock/Live/1990/b.wav", "music/Rock/c.wav", "._root.mp3"}) {
        tree.file(name);
    }
    Config config;
    config.InputDir = "./music";
    config.Exclude = {"._*", ".Trashes", "Podcasts/*", "**/Live/**/*.wav"};
    Paths leftOut;
    Result<std::vector<AudioFile>> result = scanAudioFiles(walkSettingsOf(config), &leftOut);
    ASSERT_FALSE(result.error()) << result.error()->Text;
    EXPECT_EQ(pathsOf(result), (Paths{"music/A/01.flac", "music/A/Podcasts/x.mp3", "music/Rock/c.wav"}));
    // Those that would have been listed: not what lies in a folder left out.
    std::sort(leftOut.begin(), leftOut.end());
    EXPECT_EQ(leftOut, (Paths{"music/A/._01.flac", "music/Podcasts/top.mp3", "music/Rock/Live/1990/b.wav",
                              "music/Rock/Live/a.wav"}));

    // Patterns are matched below the root: the root itself is what was asked for.
    config.InputDir = "._root.mp3";
    result = scanAudioFiles(walkSettingsOf(config));
    ASSERT_FALSE(result.error()) << result.error()->Text;
    EXPECT_EQ(pathsOf(result), (Paths{"._root.mp3"}));
}

TEST_F(ScanTest, FailsWithTheOperationPathAndReason)
{
    tree.file("song.wav");
    struct FailureCase {
        std::string Root;
        std::string Message;
    };
    // The root appears in the message exactly as given. An empty root is an error and does not
    // mean the current directory, and the slash in "song.wav/" must reach lstat, because without
    // it the file would be found.
    const FailureCase cases[] = {
        {"nosuchdir", "lstat nosuchdir: no such file or directory"},
        {"", "lstat : no such file or directory"},
        {"song.wav/", "lstat song.wav/: not a directory"},
        {"song.wav/x.mp3", "lstat song.wav/x.mp3: not a directory"},
    };
    for (const FailureCase& c : cases) {
        for (bool recursive : {true, false}) {
            SCOPED_TRACE("root [" + c.Root + "] recursive " + (recursive ? "true" : "false"));
            Result<std::vector<AudioFile>> result = scan(c.Root, recursive);
            // The substitute text makes an unexpected success fail the comparison instead of
            // reading an error that is not there.
            EXPECT_EQ(result.error() ? result.error()->Text : "found files", c.Message);
        }
    }
}

} // namespace
