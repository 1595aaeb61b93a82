/*
 * Checks the order in which walkTree visits a tree, what it leaves out and how it stops. A
 * generated tree of known shape supplies both the entries on disk and the list of paths in walk
 * order, from which each test derives its expectations. The visitors record the paths they are
 * given, and the recording is compared with that list.
 */
#include "discovery/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "testing/test_helpers.h"

namespace {

using Paths = std::vector<std::string>;

// A tree wide and deep enough that folders are read ahead of the walk: four levels of folders,
// each holding three folders and two files, every name in the order it is made. Returns every
// path below root in walk order.
Paths makeWideTree(const TempDir& tree, const std::string& root, int depth = 4)
{
    // Each folder goes in before its contents, and a, b, c, x.mp3, y.txt is already byte order, so
    // no sorting is needed. Level by level upwards that makes 5, 20, 65 and finally 200 paths;
    // root is not among them and is made by the caller.
    Paths made;
    for (const char* folder : {"a", "b", "c"}) {
        std::string path = root + "/" + folder;
        tree.dir(path);
        made.push_back(path);
        if (depth > 1) {
            Paths below = makeWideTree(tree, path, depth - 1);
            made.insert(made.end(), below.begin(), below.end());
        }
    }
    for (const char* file : {"x.mp3", "y.txt"}) {
        tree.file(root + "/" + file);
        made.push_back(root + "/" + file);
    }
    return made;
}

class WalkTest : public testing::Test {
protected:
    TempDir tree;
    CurrentDirectory inside{tree.Path};
};

TEST_F(WalkTest, VisitsAWideTreeInWalkOrder)
{
    tree.dir("lib");
    Paths expected = makeWideTree(tree, "lib");
    // The walk visits the root first, and makeWideTree does not return it.
    expected.insert(expected.begin(), "lib");
    Paths visited;
    MaybeError error =
        walkTree("lib", true, Exclusions{},
                 [&](const std::string& path, const EntryStatus* status, MaybeError failure) -> MaybeError {
                     EXPECT_FALSE(failure) << failure->Text;
                     EXPECT_NE(status, nullptr) << path;
                     visited.push_back(path);
                     return std::nullopt;
                 });
    EXPECT_FALSE(error);
    EXPECT_EQ(visited, expected);
}

TEST_F(WalkTest, LeavesOutExcludedEntriesInWalkOrder)
{
    tree.dir("lib");
    Paths made = makeWideTree(tree, "lib");
    Paths visited;
    Paths leftOut;
    auto visit = [&](const std::string& path, const EntryStatus*, MaybeError) -> MaybeError {
        visited.push_back(path);
        return std::nullopt;
    };
    // No b folder is entered; a folder's own excluded entries come when it is entered.
    ASSERT_FALSE(walkTree("lib", true, makeExclusions({"b", "y.txt"}), visit, &leftOut));
    auto excluded = [](const std::string& path) { return path.ends_with("/b") || path.ends_with("/y.txt"); };
    auto parentOf = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
    Paths expectedVisits{"lib"};
    for (const std::string& path : made) {
        // The search for "/b/" drops everything below a b folder, and excluded drops the b folder
        // itself and each y.txt.
        if (path.find("/b/") == std::string::npos && !excluded(path)) {
            expectedVisits.push_back(path);
        }
    }
    Paths expectedLeftOut;
    // Grouping by visited folder gives lib/b and lib/y.txt first, then lib/a/b and lib/a/y.txt.
    // Something like lib/b/y.txt never appears, because its parent is not visited.
    for (const std::string& folder : expectedVisits) {
        for (const std::string& path : made) {
            if (excluded(path) && parentOf(path) == folder) {
                expectedLeftOut.push_back(path);
            }
        }
    }
    EXPECT_EQ(visited, expectedVisits);
    EXPECT_EQ(leftOut, expectedLeftOut);
}

TEST_F(WalkTest, StopsAtTheFirstErrorItsVisitorReturns)
{
    tree.dir("lib");
    Paths made = makeWideTree(tree, "lib");
    // Of the 200 paths these are indexes 1, 100 and 199: near the start, in the middle, and the
    // very last entry, where an error must still be returned.
    for (size_t stopAt : {size_t{1}, made.size() / 2, made.size() - 1}) {
        SCOPED_TRACE("stop at " + made[stopAt]);
        Paths visited;
        MaybeError error = walkTree("lib", true, Exclusions{},
                                    [&](const std::string& path, const EntryStatus*, MaybeError) -> MaybeError {
                                        visited.push_back(path);
                                        return path == made[stopAt] ? MaybeError{Error{"stop " + path}} : std::nullopt;
                                    });
        EXPECT_EQ(error ? error->Text : "no error", "stop " + made[stopAt]);
        // back() on an empty vector is undefined, so the test must end here if nothing was
        // visited.
        ASSERT_FALSE(visited.empty());
        EXPECT_EQ(visited.back(), made[stopAt]);
        // Stopping at index 1 means the root, lib/a and lib/a/a were visited: three paths, and
        // none after the error.
        EXPECT_EQ(visited.size(), stopAt + 2); // The root came first.
    }
}

} // namespace
