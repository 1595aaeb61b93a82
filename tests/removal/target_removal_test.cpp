/*
 * Checks that a target whose original is missing is deleted only as long as it is the file that
 * was judged and its name lies plainly below the output directory. One table lets something happen
 * between the judgement and the removal, and the other tests cover the clearing of directories and
 * names that are refused. The remover is first given its targets one by one and afterwards told to
 * take away the directories this left empty. The work happens in a temporary directory made the
 * current one.
 */
#include "removal/target_removal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/file_identity.h"
#include "testing/test_helpers.h"

namespace {

uint64_t fingerprintAt(const std::string& path)
{
    Result<FileIdentity> identity = identityAt(path);
    EXPECT_FALSE(identity.error()) << path;
    // A failed lookup is reported above and gives 0, as there is then no identity to take a
    // fingerprint of.
    return identity.error() ? 0 : fingerprintOf(identity.value());
}

// Puts outcomes and error texts into one string, so that a table row can expect either.
std::string describe(const Result<TargetRemoval>& removal)
{
    if (removal.error()) {
        return removal.error()->Text;
    }
    // Without a default branch, a compiler that checks switches over enums can point out an
    // outcome added later.
    switch (removal.value()) {
    case TargetRemoval::Removed: return "removed";
    case TargetRemoval::AlreadyGone: return "already gone";
    case TargetRemoval::Changed: return "changed";
    }
    return "";
}

// What happens to a target found prunable, out/A/B/x.opus of the missing lib/x.flac, before it
// is removed.
struct PruneCase {
    const char* What;
    std::function<void(TempDir&)> Meanwhile;
    const char* Expected;
    // True when the file still exists at its old path or under elsewhere, where one of the cases
    // moves it.
    bool TargetStays;
};

const PruneCase pruneCases[] = {
    {"nothing changed", [](TempDir&) {}, "removed", false},
    {"removed by another run", [](TempDir&) { unlink("out/A/B/x.opus"); }, "already gone", false},
    {"its directory removed by another run",
     [](TempDir&) {
         unlink("out/A/B/x.opus");
         rmdir("out/A/B");
     },
     "already gone", false},
    {"rewritten in place",
     [](TempDir&) {
         // Leaves the access time alone and sets the modification time to one second after the
         // start of 1970. The content stays, so the time has to give the change away.
         timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
         utimensat(AT_FDCWD, "out/A/B/x.opus", times, 0);
     },
     "changed", true},
    {"its original back", [](TempDir& tree) { tree.file("lib/x.flac", "back"); }, "changed", true},
    // The same file, now reached through a link that leads out of the output directory.
    {"its directory swapped for a link",
     [](TempDir&) {
         rename("out/A/B", "elsewhere");
         // A link's text is read from the directory the link is in, here out/A, so two steps up
         // lead to elsewhere at the top of the tree. The old path still reaches the file; the
         // refusal comes from a link standing where a directory is expected.
         symlink("../../elsewhere", "out/A/B");
     },
     "remove out/A/B/x.opus: not a directory", true},
};

TEST(TargetRemover, RemovesOnlyTheTargetAsItWasJudged)
{
    for (const PruneCase& c : pruneCases) {
        SCOPED_TRACE(c.What);
        TempDir tree;
        CurrentDirectory inside(tree.Path);
        for (const char* directory : {"lib", "out", "out/A", "out/A/B"}) {
            tree.dir(directory);
        }
        tree.file("out/A/B/x.opus", "stream");
        // The fingerprint is taken before Meanwhile runs. The original's path is given in full,
        // and nothing exists there unless a case creates it.
        PrunableTarget target{"out/A/B/x.opus", tree.at("lib/x.flac"), fingerprintAt("out/A/B/x.opus")};
        c.Meanwhile(tree);
        TargetRemover remover("out");
        EXPECT_EQ(describe(remover.remove(target)), c.Expected);
        remover.removeEmptiedDirectories();
        bool stays = tree.exists("out/A/B/x.opus") || tree.exists("elsewhere/x.opus");
        EXPECT_EQ(stays, c.TargetStays);
        // The output directory itself stays, even where everything below it has gone.
        EXPECT_TRUE(tree.exists("out"));
    }
}

TEST(TargetRemover, RemovesTheDirectoriesItLeftEmptyAndNoOther)
{
    TempDir tree;
    CurrentDirectory inside(tree.Path);
    for (const char* directory : {"out", "out/A", "out/A/B", "out/C", "out/C/D", "out/Empty"}) {
        tree.dir(directory);
    }
    tree.file("out/A/B/x.opus", "stream");
    tree.file("out/C/D/y.opus", "stream");
    tree.file("out/C/cover.jpg", "picture");
    // Written differently from the "out/" that the targets begin with, so the remover has to match
    // the two by meaning and not by letters.
    TargetRemover remover("./out/");
    for (const char* name : {"out/A/B/x.opus", "out/C/D/y.opus"}) {
        PrunableTarget target{name, tree.at("lib/gone.flac"), fingerprintAt(name)};
        EXPECT_EQ(describe(remover.remove(target)), "removed") << name;
    }
    remover.removeEmptiedDirectories();
    // B is empty once x.opus is gone, and A once B is gone, so both go. Over in C the climb ends
    // after D, because cover.jpg is still there.
    EXPECT_FALSE(tree.exists("out/A"));
    EXPECT_FALSE(tree.exists("out/C/D"));
    EXPECT_TRUE(tree.exists("out/C/cover.jpg"));
    EXPECT_TRUE(tree.exists("out/Empty")); // Empty before: not the pruning's doing.
}

TEST(TargetRemover, RefusesWhatTheWalkOfTheOutputCouldNotHaveFound)
{
    TempDir tree;
    CurrentDirectory inside(tree.Path);
    tree.dir("out");
    tree.file("x.opus", "stream");
    tree.file("out/y.opus", "stream");
    TargetRemover remover("out");
    // The first lies outside, the second starts with "out/" but climbs out again, the third
    // reaches a real file through a doubled slash, and the last shares the letters of "out"
    // without being in it.
    for (const char* name : {"x.opus", "out/../x.opus", "out//y.opus", "outside/y.opus"}) {
        // The fingerprint of 0 is a filler: the expected text shows that the name is refused, not
        // that the file has changed.
        PrunableTarget target{name, tree.at("gone.flac"), 0};
        EXPECT_EQ(describe(remover.remove(target)), std::string("target ") + name + " is not below out");
    }
    EXPECT_TRUE(tree.exists("x.opus"));
    EXPECT_TRUE(tree.exists("out/y.opus"));
}

} // namespace
