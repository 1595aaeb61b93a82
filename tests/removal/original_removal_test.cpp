#include "removal/original_removal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/test_helpers.h"

namespace {

FileIdentity identityOfPath(const std::string& path)
{
    Result<FileIdentity> identity = identityAt(path);
    EXPECT_FALSE(identity.error()) << path;
    return identity.value();
}

// What happens to a converted file between its conversion and the removal of its original.
struct RemovalCase {
    const char* what;
    std::function<void(TempDir&)> meanwhile;
    const char* expected; // "removed", or the error.
    bool originalStays;
};

// A second's step in the time: one coarse clock must not hide the change.
void touchLater(const std::string& path)
{
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec += 1;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void replaceByRename(TempDir& tree, const std::string& name)
{
    tree.file("new", "same size ");
    ASSERT_EQ(rename("new", name.c_str()), 0);
}

const RemovalCase removalCases[] = {
    {"nothing changed", [](TempDir&) {}, "removed", false},
    {"target rewritten in place", [](TempDir&) { touchLater("a.opus"); }, "target a.opus changed since it was checked",
     true},
    {"target replaced by rename", [](TempDir& tree) { replaceByRename(tree, "a.opus"); },
     "target a.opus changed since it was checked", true},
    {"target gone", [](TempDir&) { unlink("a.opus"); }, "stat a.opus: no such file or directory", true},
    {"original rewritten in place", [](TempDir&) { touchLater("a.wav"); }, "a.wav changed since it was converted",
     true},
    {"original replaced by rename", [](TempDir& tree) { replaceByRename(tree, "a.wav"); },
     "a.wav changed since it was converted", true},
    {"original made the target's hard link",
     [](TempDir&) {
         unlink("a.wav");
         link("a.opus", "a.wav");
     },
     "a.wav is its own target a.opus", true},
};

class OriginalRemoval : public testing::TestWithParam<std::tuple<RemovalCase, Durability>> {
protected:
    TempDir tree;
    CurrentDirectory inside{tree.path};
};

TEST_P(OriginalRemoval, RemovesOnlyTheFileConvertedWhenItsCheckedTargetStands)
{
    const auto& [removal, durability] = GetParam();
    tree.file("a.wav", "the origin");
    tree.file("a.opus", "the target");
    ConvertedFile file{"a.wav", "a.opus", fingerprintOf(identityOfPath("a.wav")),
                       fingerprintOf(identityOfPath("a.opus"))};
    removal.meanwhile(tree);
    bool targetStands = tree.exists("a.opus");
    FileIdentity targetBefore = targetStands ? identityOfPath("a.opus") : FileIdentity{};

    OriginalRemover remover(durability);
    MaybeError error = remover.remove(file);

    EXPECT_EQ(error ? error->text : "removed", removal.expected) << removal.what;
    EXPECT_EQ(tree.exists("a.wav"), removal.originalStays) << removal.what;
    if (targetStands) {
        EXPECT_EQ(identityOfPath("a.opus"), targetBefore) << removal.what << ": the target was touched";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OriginalRemoval,
                         testing::Combine(testing::ValuesIn(removalCases),
                                          testing::Values(Durability::EachDirectory, Durability::EachFileSystem)));

// The original as a link to the target: the link would go, but what it names is the target.
TEST(OriginalRemovalLink, KeepsAnOriginalThatReachesTheTarget)
{
    TempDir tree;
    CurrentDirectory inside{tree.path};
    tree.file("a.opus", "the target");
    tree.link("a.wav", "a.opus");
    ConvertedFile file{"a.wav", "a.opus", fingerprintOf(identityOfPath("a.wav")),
                       fingerprintOf(identityOfPath("a.opus"))};
    OriginalRemover remover(Durability::EachDirectory);
    MaybeError error = remover.remove(file);
    EXPECT_EQ(error ? error->text : "removed", "a.wav is its own target a.opus");
    EXPECT_TRUE(tree.exists("a.wav"));
}

} // namespace
