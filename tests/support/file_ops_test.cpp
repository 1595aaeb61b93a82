/*
 * Checks the helpers that remove one entry, create a directory with its parents, and take away
 * again the directories that were created. Each test builds a small tree in a temporary directory
 * that is also the current one, calls a helper with relative paths, and compares the error text
 * and what is left on disk. Creation can list what it made, and that list is what the removal of
 * empty directories works from.
 */
#include "support/file_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "testing/test_helpers.h"

namespace {

class FileOpsTest : public testing::Test {
protected:
    TempDir tree;
    CurrentDirectory inside{tree.Path};

    // Success becomes a text of its own, so one comparison covers both outcomes and a failure
    // prints the message.
    std::string error(const MaybeError& result) { return result ? result->Text : "no error"; }

    mode_t modeOf(const std::string& name)
    {
        struct stat info {};
        // lstat and not stat, so a symbolic link is reported as a link; the check that "linked" is
        // still one depends on it.
        EXPECT_EQ(lstat(name.c_str(), &info), 0) << name;
        return info.st_mode;
    }
};

TEST_F(FileOpsTest, RemoveEntryTakesFilesLinksAndEmptyDirectories)
{
    tree.file("file.mp3");
    tree.dir("empty");
    tree.dir("full");
    tree.file("full/kept.mp3");
    // A link to a directory that is not empty: treated as the directory it would fail, so it has
    // to be removed as a link.
    tree.link("link", "full");
    tree.link("dangling", "nowhere");
    tree.fifo("pipe");

    for (const char* name : {"file.mp3", "empty", "link", "dangling", "pipe"}) {
        EXPECT_EQ(error(removeEntry(name)), "no error") << name;
        EXPECT_FALSE(tree.exists(name)) << name;
    }
    // Removing a link to a directory leaves the directory and what is in it.
    EXPECT_TRUE(tree.exists("full/kept.mp3"));
}

TEST_F(FileOpsTest, RemoveEntryReportsWhyNothingWasRemoved)
{
    tree.file("file.mp3");
    tree.dir("full");
    tree.file("full/kept.mp3");

    struct Case {
        std::string Path;
        std::string Message;
    };
    // The system's reason follows the path as it was given. An empty path is no special case and
    // leaves nothing between "remove" and the colon.
    const Case cases[] = {
        {"missing.mp3", "remove missing.mp3: no such file or directory"},
        {"full", "remove full: directory not empty"},
        {"file.mp3/x", "remove file.mp3/x: not a directory"},
        {"", "remove : no such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error(removeEntry(c.Path)), c.Message);
    }
    EXPECT_TRUE(tree.exists("file.mp3"));
    EXPECT_TRUE(tree.exists("full/kept.mp3"));
}

TEST_F(FileOpsTest, MakeDirectoriesCreatesMissingParentsWithTheMode)
{
    // The mask belongs to the whole process and would otherwise decide the result. With 022, the
    // modes 0755 and 0700 both come through whole, and the old mask is put back for the tests that
    // follow.
    mode_t previousMask = umask(022);
    EXPECT_EQ(error(makeDirectories("out/a/b", 0755)), "no error");
    EXPECT_EQ(error(makeDirectories("private/sub", 0700)), "no error");
    umask(previousMask);

    for (const char* name : {"out", "out/a", "out/a/b"}) {
        EXPECT_EQ(modeOf(name), S_IFDIR | 0755) << name;
    }
    // The parent gets the private mode too, not just the last directory.
    for (const char* name : {"private", "private/sub"}) {
        EXPECT_EQ(modeOf(name), S_IFDIR | 0700) << name;
    }
}

TEST_F(FileOpsTest, MakeDirectoriesTellsWhatItMadeAndOnlyTheEmptyOnesGoAgain)
{
    tree.dir("out");
    std::vector<std::string> made;
    // The calls add to one list. Asking for out/a/b/c a second time adds nothing, and "new/." is
    // listed as "new".
    for (const char* path : {"out/a/b/c", "out/a/d", "out/e", "out/a/b/c", "new/."}) {
        EXPECT_EQ(error(makeDirectories(path, 0755, &made)), "no error") << path;
    }
    // Parents stand before their children, and "out" is missing because it was there before.
    EXPECT_EQ(made, (std::vector<std::string>{"out/a", "out/a/b", "out/a/b/c", "out/a/d", "out/e", "new"}));

    tree.file("out/a/d/kept.opus");
    tree.file("out/e/kept.opus");
    // As parents come first in the list, it has to be worked from its end: out/a/b can go only
    // after out/a/b/c. Two of the listed directories hold a file by now and stay, and so does
    // out/a above one of them.
    removeEmptyDirectories(made);
    for (const char* gone : {"out/a/b/c", "out/a/b", "new"}) {
        EXPECT_FALSE(tree.exists(gone)) << gone;
    }
    for (const char* kept : {"out", "out/a/d/kept.opus", "out/e/kept.opus"}) {
        EXPECT_TRUE(tree.exists(kept)) << kept;
    }
}

TEST_F(FileOpsTest, MakeDirectoriesAcceptsWhatAlreadyNamesADirectory)
{
    tree.dir("existing");
    tree.link("linked", "existing");

    for (const char* path :
         {".", "existing", "existing/", "linked", "linked/", "new/.", "trailing/", "two//slashes", "existing/../up"}) {
        EXPECT_EQ(error(makeDirectories(path, 0755)), "no error") << path;
        struct stat info {};
        // stat follows links, so "linked" counts as the directory it points to.
        EXPECT_TRUE(stat(path, &info) == 0 && S_ISDIR(info.st_mode)) << path;
    }
    // The link was accepted as it is and not replaced by a directory.
    EXPECT_TRUE(S_ISLNK(modeOf("linked")));
}

TEST_F(FileOpsTest, MakeDirectoriesNamesThePartThatIsNoDirectory)
{
    tree.file("file");
    tree.link("dangling", "nowhere");

    struct Case {
        std::string Path;
        std::string Message;
    };
    // The message names the first part that is in the way, so file/sub/deeper is reported as
    // "file". A dangling link gives "file exists", because the name is taken although nothing can
    // be reached through it.
    const Case cases[] = {
        {"file", "mkdir file: not a directory"},
        {"file/sub", "mkdir file: not a directory"},
        {"file/sub/deeper", "mkdir file: not a directory"},
        {"file/.", "mkdir file: not a directory"},
        {"dangling", "mkdir dangling: file exists"},
        {"", "mkdir : no such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error(makeDirectories(c.Path, 0755)), c.Message);
    }
    // The directory must not be created through the link either.
    EXPECT_FALSE(tree.exists("nowhere"));
}

} // namespace
