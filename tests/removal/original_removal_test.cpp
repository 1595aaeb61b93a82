/*
 * Checks that a converted original is removed only while it and its target are still the files
 * whose fingerprints were taken, and that a recording target is marked as the only copy when its
 * original goes. The main test sets up a pair, takes the fingerprints, lets one change happen and
 * then calls the remover, once for each way of making the removal durable. Two smaller tests cover
 * an original that is a link to its target and targets that cannot carry the mark. The tests make
 * their temporary directory the current one, so the bare names a.wav and a.opus reach the files in
 * it.
 */
#include "removal/original_removal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "media/opus_comments.h"
#include "media/source_record.h"
#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace {

// A small Opus stream that records its source, as every encoded target does; empty when ffmpeg
// cannot make one here.
const std::string& recordedTarget()
{
    // Made on first use and then shared by the cases, so ffmpeg runs once. The lambda is called on
    // the spot, and its temporary directory goes when it returns; just the bytes are kept.
    static const std::string made = [] {
        TempDir dir;
        if (!makeWithFfmpeg("sine=duration=0.2", "-c:a libopus", dir.at("a.opus"))) {
            return std::string();
        }
        std::string plain = readFile(dir.at("a.opus"));
        Result<Bytes> recorded =
            rewriteCommentsInStream(Bytes(plain.begin(), plain.end()), [](std::vector<std::string>& comments) {
                // The false says that the original is still there. The main test relies on this
                // start, as it later expects the removal to have turned it to gone.
                placeSourceRecord(comments, SourceRecord{"a.wav", 10, 0, "libopus", false});
            });
        // A failed rewrite gives the same empty string as a missing ffmpeg, and the main test then
        // skips its cases.
        return recorded.error() ? std::string() : std::string(recorded.value().begin(), recorded.value().end());
    }();
    return made;
}

// What a.opus records of its original now; nothing when it records nothing.
std::optional<SourceRecord> recordOfTarget()
{
    int fd = open("a.opus", O_RDONLY | O_CLOEXEC);
    Result<std::optional<SourceRecord>> record = readSourceRecord(fd, "a.opus");
    close(fd);
    // An unreadable stream and one without a record both give nothing, so a caller that asserts a
    // value catches either.
    return record.error() ? std::nullopt : record.value();
}

FileIdentity identityOfPath(const std::string& path)
{
    Result<FileIdentity> identity = identityAt(path);
    EXPECT_FALSE(identity.error()) << path;
    return identity.value();
}

// What happens to a converted file between its conversion and the removal of its original.
struct RemovalCase {
    const char* What;
    // Runs after the fingerprints are taken and before the remover is called. It gets the tree to
    // make files in; the plain system calls in the table reach the same files through the current
    // directory.
    std::function<void(TempDir&)> Meanwhile;
    const char* Expected; // "removed", or the error.
    bool OriginalStays;
};

// A second's step in the time: one coarse clock must not hide the change.
void touchLater(const std::string& path)
{
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The access time is put back as it was and just the modification time moves, so size and
    // content give no sign of the change.
    timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec += 1;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void replaceByRename(TempDir& tree, const std::string& name)
{
    // Ten bytes, as many as "the origin" has. For a.wav the size therefore tells nothing, and the
    // new file has to be known by the rest of its identity.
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
         // link() fails when the new name exists, so a.wav has to go first. Afterwards both names
         // are one file, and the expected text says so instead of speaking of a change.
         unlink("a.wav");
         link("a.opus", "a.wav");
     },
     "a.wav is its own target a.opus", true},
};

class OriginalRemoval : public testing::TestWithParam<std::tuple<RemovalCase, Durability>> {
protected:
    TempDir tree;
    // Declared after tree because it is built from tree.Path, and members are built in the order
    // of their declaration.
    CurrentDirectory inside{tree.Path};
};

TEST_P(OriginalRemoval, RemovesOnlyTheFileConvertedWhenItsCheckedTargetStands)
{
    const auto& [removal, durability] = GetParam();
    if (recordedTarget().empty()) {
        GTEST_SKIP() << "ffmpeg could not make the target here";
    }
    tree.file("a.wav", "the origin");
    tree.file("a.opus", recordedTarget());
    // Both fingerprints are taken here, before Meanwhile, and stand for the state at the
    // conversion and at the check of the target.
    OriginalWithTarget file{"a.wav", "a.opus", fingerprintOf(identityOfPath("a.wav")),
                            fingerprintOf(identityOfPath("a.opus"))};
    removal.Meanwhile(tree);
    // Looked up after Meanwhile, so that the comparison at the end shows what the remover did and
    // not what the case did. Where the case deleted the target there is no identity to take, and
    // the comparison is left out.
    bool targetStands = tree.exists("a.opus");
    FileIdentity targetBefore = targetStands ? identityOfPath("a.opus") : FileIdentity{};

    OriginalRemover remover(durability);
    MaybeError error = remover.remove(file);

    EXPECT_EQ(error ? error->Text : "removed", removal.Expected) << removal.What;
    EXPECT_EQ(tree.exists("a.wav"), removal.OriginalStays) << removal.What;
    if (!removal.OriginalStays) {
        // With the original gone, the target must carry a readable record that says so.
        std::optional<SourceRecord> record = recordOfTarget();
        ASSERT_TRUE(record.has_value()) << removal.What;
        EXPECT_TRUE(record->OriginalGone) << removal.What << ": the only copy does not say so";
        // The mark replaces "kept" by "gone" in place, so the size may not change.
        EXPECT_EQ(readFile("a.opus").size(), recordedTarget().size()) << removal.What;
    } else if (targetStands) {
        // A refusal has to come before the mark is written. Otherwise a target would claim to be
        // the only copy while its original is still there.
        EXPECT_EQ(identityOfPath("a.opus"), targetBefore) << removal.What << ": the target was touched";
    }
}

// Seven cases with two durabilities each make fourteen tests.
INSTANTIATE_TEST_SUITE_P(Cases, OriginalRemoval,
                         testing::Combine(testing::ValuesIn(removalCases),
                                          testing::Values(Durability::EachDirectory, Durability::EachFileSystem)));

// The original as a link to the target: the link would go, but what it names is the target.
TEST(OriginalRemovalLink, KeepsAnOriginalThatReachesTheTarget)
{
    TempDir tree;
    CurrentDirectory inside{tree.Path};
    // No Opus stream is needed here: the expected text shows that the removal is refused before
    // the target would be marked.
    tree.file("a.opus", "the target");
    tree.link("a.wav", "a.opus");
    OriginalWithTarget file{"a.wav", "a.opus", fingerprintOf(identityOfPath("a.wav")),
                            fingerprintOf(identityOfPath("a.opus"))};
    OriginalRemover remover(Durability::EachDirectory);
    MaybeError error = remover.remove(file);
    EXPECT_EQ(error ? error->Text : "removed", "a.wav is its own target a.opus");
    EXPECT_TRUE(tree.exists("a.wav"));
}

// A target that cannot say it is the only copy keeps its original: one that records nothing, and
// one that is no Opus stream. A copy as it is records nothing and is not asked to.
TEST(OriginalRemovalMark, KeepsTheOriginalOfATargetThatCannotSaySo)
{
    TempDir tree;
    CurrentDirectory inside{tree.Path};
    struct Case {
        const char* What;
        std::string Target;
        // Passed on as the last field of OriginalWithTarget. The main test leaves it out and still
        // expects its target to be marked, so marking is the default.
        bool Recorded;
        const char* Expected;
    };
    // Both targets have the same content, so the flag alone decides whether the stream is looked
    // at and the removal fails, or the original simply goes.
    const Case cases[] = {
        {"not an Ogg stream", "the target", true, "mark a.opus: the stream has something else than a page at byte 0"},
        {"a copy as it is", "the target", false, "removed"},
    };
    for (const Case& c : cases) {
        tree.file("a.wav", "the origin");
        tree.file("a.opus", c.Target);
        FileIdentity before = identityOfPath("a.opus");
        OriginalWithTarget file{"a.wav", "a.opus", fingerprintOf(identityOfPath("a.wav")), fingerprintOf(before),
                                c.Recorded};
        OriginalRemover remover(Durability::EachDirectory);
        MaybeError error = remover.remove(file);
        EXPECT_EQ(error ? error->Text : "removed", c.Expected) << c.What;
        // The original stays exactly when an error came back.
        EXPECT_EQ(tree.exists("a.wav"), error.has_value()) << c.What;
        EXPECT_EQ(identityOfPath("a.opus"), before) << c.What << ": the target was touched";
    }
}

} // namespace
