#include "encoder/temporary.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/path_rules.h"
#include "support/utf8.h"
#include "testing/test_helpers.h"

namespace {

// The longest id a run makes: a 7-digit pid and a 16-digit count.
constexpr std::string_view longestId = "4194304-1234567890123456";

bool validUtf8(std::string_view text)
{
    while (!text.empty()) {
        size_t length = validSequenceLength(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

TEST(TemporaryName, HiddenBesideTheTargetAndOpusInBothFormats)
{
    EXPECT_EQ(temporaryName("01 Song.opus", "12-3"), ".01 Song.kalvon-12-3.opus");
    EXPECT_EQ(temporaryName("01 Song.ogg", "12-3"), ".01 Song.kalvon-12-3.opus");
    EXPECT_EQ(temporaryName("a.b.ogg", "7-1"), ".a.b.kalvon-7-1.opus");
}

struct LongName {
    const char* What;
    std::string Stem;
};

// Each stem is cut where the name would pass the limit, never inside a character; an invalid
// byte counts as one.
class TemporaryNameLimit : public testing::TestWithParam<LongName> {};

TEST_P(TemporaryNameLimit, FitsAndCutsOnACharacterBoundary)
{
    const std::string& stem = GetParam().Stem;
    for (const char* extension : {".opus", ".ogg"}) {
        std::string target = stem.substr(0, NAME_MAX - std::string_view(extension).size()) + extension;
        ASSERT_LE(target.size(), size_t{NAME_MAX});
        std::string name = temporaryName(target, longestId);
        EXPECT_LE(name.size(), size_t{NAME_MAX}) << name;
        std::string suffix = ".kalvon-" + std::string(longestId) + ".opus";
        ASSERT_TRUE(name.starts_with('.') && name.ends_with(suffix)) << name;
        std::string kept = name.substr(1, name.size() - 1 - suffix.size());
        EXPECT_TRUE(target.starts_with(kept)) << name;
        EXPECT_GT(kept.size(), size_t{NAME_MAX} - 1 - suffix.size() - 4) << "cut more than one character";
        if (validUtf8(stem)) {
            EXPECT_TRUE(validUtf8(kept)) << name;
        }
        // The cut does not depend on the id: every temporary of one target starts alike.
        EXPECT_EQ(temporaryName(target, "1-1").substr(0, kept.size() + 1), name.substr(0, kept.size() + 1));
    }
}

std::string repeated(std::string_view lead, std::string_view sequence, size_t count)
{
    std::string text(lead);
    for (size_t i = 0; i < count; ++i) {
        text.append(sequence);
    }
    return text;
}

// Leads of one to three bytes put the limit inside a character for each width.
INSTANTIATE_TEST_SUITE_P(Stems, TemporaryNameLimit,
                         testing::Values(LongName{"ascii", repeated("", "a", 300)},
                                         LongName{"twobyte", repeated("x", "\xc3\xa9", 150)},
                                         LongName{"threebyte", repeated("", "\xe6\x97\xa5", 100)},
                                         LongName{"threebyteShifted", repeated("x", "\xe6\x97\xa5", 100)},
                                         LongName{"fourbyte", repeated("ab", "\xf0\x9f\x8e\xb5", 75)},
                                         LongName{"fourbyteShifted", repeated("abc", "\xf0\x9f\x8e\xb5", 75)},
                                         LongName{"invalid", repeated("", "\xff", 300)}),
                         [](const testing::TestParamInfo<LongName>& info) { return std::string(info.param.What); });

// The unnamed file the last call made, to tell which way the temporary was made.
int lastUnnamed = -1;

int recordUnnamed(int directory)
{
    lastUnnamed = makeUnnamedFile(directory);
    return lastUnnamed;
}

// A file system without O_TMPFILE, as NFS is; no real one here lacks it.
int noUnnamedFiles(int)
{
    errno = EOPNOTSUPP;
    return -1;
}

// Whether a process other than the holder could take the file's lock now.
bool lockable(const std::string& path)
{
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd && flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

// Both ways: named only once locked (unnamed first), or created and locked at once. Either way
// the name holds the file kept open, which nobody else can lock, and nothing else is left.
TEST(CreateTemporary, NamedLockedBesideTheTarget)
{
    TempDir dir;
    CurrentDirectory current(dir.Path);
    dir.dir("out");
    for (MakeUnnamed make : {recordUnnamed, noUnnamedFiles}) {
        lastUnnamed = -1;
        RunTemporaries temporaries;
        Result<Temporary> made = createTemporary("out/01 Song.ogg", temporaries, make);
        ASSERT_FALSE(made.error()) << made.error()->Text;
        const Temporary& temporary = made.value();
        EXPECT_EQ(temporary.Fd.get() == lastUnnamed, make == recordUnnamed);
        EXPECT_TRUE(
            std::regex_match(temporary.Path, std::regex(R"(out/\.01 Song\.kalvon-[1-9][0-9]*-[1-9][0-9]*\.opus)")))
            << temporary.Path;
        EXPECT_EQ(temporary.Name, lastElement(temporary.Path));
        struct stat named {};
        struct stat opened {};
        ASSERT_EQ(lstat(temporary.Path.c_str(), &named), 0);
        ASSERT_EQ(fstat(temporary.Fd.get(), &opened), 0);
        EXPECT_TRUE(S_ISREG(named.st_mode));
        EXPECT_EQ(named.st_ino, opened.st_ino);
        EXPECT_EQ(named.st_nlink, 1U);
        EXPECT_FALSE(lockable(temporary.Path));
        Temporary discarded = std::move(made.value());
        EXPECT_FALSE(discardTemporary(discarded));
        EXPECT_FALSE(dir.exists("out/" + discarded.Name));
    }
}

TEST(CreateTemporary, ErrorsNameTheTarget)
{
    TempDir dir;
    CurrentDirectory current(dir.Path);
    dir.file("file");
    RunTemporaries temporaries;
    for (MakeUnnamed make : {makeUnnamedFile, noUnnamedFiles}) {
        Result<Temporary> missing = createTemporary("missing/a.opus", temporaries, make);
        ASSERT_TRUE(missing.error());
        EXPECT_EQ(missing.error()->Text, "open missing/a.opus: no such file or directory");
        Result<Temporary> belowFile = createTemporary("file/a.opus", temporaries, make);
        ASSERT_TRUE(belowFile.error());
        EXPECT_EQ(belowFile.error()->Text, "open file/a.opus: not a directory");
    }
}

// A folder held for all a run's targets takes their temporaries while their path leads to it;
// one swapped for another since is left for the path, which the encoder follows too. One that
// could not be held fails each target as if there were none.
TEST(CreateTemporary, InTheRunsFolderWhileThePathLeadsThere)
{
    TempDir dir;
    CurrentDirectory current(dir.Path);
    dir.dir("out");
    RunTemporaries temporaries;
    temporaries.Folder = holdDirectory("out");
    ASSERT_TRUE(temporaries.Folder.Fd);
    Result<Temporary> kept = createTemporary("out/a.opus", temporaries);
    ASSERT_FALSE(kept.error()) << kept.error()->Text;
    EXPECT_EQ(kept.value().Directory, temporaries.Folder.Fd.get());
    ASSERT_EQ(rename("out", "out.old"), 0);
    dir.dir("out");
    Result<Temporary> followed = createTemporary("out/b.opus", temporaries);
    ASSERT_FALSE(followed.error()) << followed.error()->Text;
    EXPECT_NE(followed.value().Directory, temporaries.Folder.Fd.get());
    EXPECT_TRUE(dir.exists("out.old/" + kept.value().Name));
    EXPECT_TRUE(dir.exists("out/" + followed.value().Name));

    temporaries.Folder = holdDirectory("missing");
    EXPECT_FALSE(temporaries.Folder.Fd);
    Result<Temporary> none = createTemporary("missing/a.opus", temporaries);
    ASSERT_TRUE(none.error());
    EXPECT_EQ(none.error()->Text, "open missing/a.opus: no such file or directory");
}

struct Publishing {
    const char* What;
    bool Stands;     // Whether a file stands at the target's name.
    bool MayReplace; // The answer about it.
    const char* Error;
};

// A file at the target's name is replaced only when the caller allows it, and the caller is
// asked only when one stands there; a refused publish leaves both files as they were.
class PublishTemporary : public testing::TestWithParam<Publishing> {};

TEST_P(PublishTemporary, ReplacesOnlyWhatMayBeReplaced)
{
    const Publishing& publishing = GetParam();
    TempDir dir;
    CurrentDirectory current(dir.Path);
    if (publishing.Stands) {
        dir.file("a.opus", "earlier");
    }
    RunTemporaries temporaries;
    Result<Temporary> made = createTemporary("a.opus", temporaries);
    ASSERT_FALSE(made.error()) << made.error()->Text;
    Temporary& temporary = made.value();
    ASSERT_EQ(write(temporary.Fd.get(), "new", 3), 3);
    int asked = 0;
    Result<FileIdentity> published = publishTemporary(
        temporary, "a.opus",
        [&] {
            ++asked;
            return publishing.MayReplace;
        },
        false);
    EXPECT_EQ(asked, publishing.Stands ? 1 : 0);
    if (publishing.Error != nullptr) {
        ASSERT_TRUE(published.error());
        EXPECT_EQ(published.error()->Text, publishing.Error);
        EXPECT_EQ(readFile("a.opus"), "earlier");
        EXPECT_EQ(readFile(temporary.Name), "new");
        return;
    }
    ASSERT_FALSE(published.error()) << published.error()->Text;
    EXPECT_EQ(readFile("a.opus"), "new");
    EXPECT_FALSE(dir.exists(temporary.Name));
}

INSTANTIATE_TEST_SUITE_P(Cases, PublishTemporary,
                         testing::Values(Publishing{"NewName", false, false, nullptr},
                                         Publishing{"Allowed", true, true, nullptr},
                                         Publishing{"Refused", true, false, "target a.opus already exists"}),
                         [](const testing::TestParamInfo<Publishing>& info) { return info.param.What; });

struct Leftover {
    const char* Name;
    bool Removed;
};

void makeOld(const std::string& path)
{
    timespec times[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Only a name of exactly kalvon's form, for a target planned there, unchanged for a minute and
// unlocked, goes.
TEST(RemoveLeftovers, RemovesOnlyAbandonedTemporariesOfPlannedTargets)
{
    TempDir dir;
    CurrentDirectory current(dir.Path);
    dir.dir("out");
    const Leftover oldOnes[] = {
        {".a.kalvon-12-3.opus", true},       {".a.kalvon-4194304-18446744073709551615.opus", true},
        {".b.kalvon-12-3.opus", false},  // b is not planned there
        {".a.kalvon-notes.opus", false}, // not an id
        {".a.kalvon-012-3.opus", false}, // nor a leading zero
        {".a.kalvon-12-03.opus", false},     {".a.kalvon-12.opus", false},
        {".a.kalvon-12-3-4.opus", false},    {".a.kalvon--3.opus", false},
        {".a.kalvon-12-3.ogg", false}, // not the suffix
        {"a.kalvon-12-3.opus", false}, // not hidden
        {".a.kalvon-12-3.opus.part", false},
    };
    for (const Leftover& leftover : oldOnes) {
        dir.file("out/" + std::string(leftover.Name), "left");
        makeOld(dir.at("out/" + std::string(leftover.Name)));
    }
    dir.file("out/.a.kalvon-12-5.opus", "young");
    dir.file("out/.a.kalvon-12-6.opus", "held");
    makeOld(dir.at("out/.a.kalvon-12-6.opus"));
    UniqueFd held(open("out/.a.kalvon-12-6.opus", O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(flock(held.get(), LOCK_EX | LOCK_NB), 0);
    dir.dir("out/.a.kalvon-12-7.opus");
    makeOld(dir.at("out/.a.kalvon-12-7.opus"));
    dir.file("kept");
    dir.link("out/.a.kalvon-12-8.opus", "../kept");
    makeOld(dir.at("out/.a.kalvon-12-8.opus"));

    std::vector<std::string> asked;
    removeLeftovers("out", [&](std::string_view prefix) {
        asked.emplace_back(prefix);
        return prefix == ".a.kalvon-";
    });
    for (const Leftover& leftover : oldOnes) {
        EXPECT_EQ(dir.exists("out/" + std::string(leftover.Name)), !leftover.Removed) << leftover.Name;
    }
    for (const char* kept : {".a.kalvon-12-5.opus", ".a.kalvon-12-6.opus", ".a.kalvon-12-7.opus"}) {
        EXPECT_TRUE(dir.exists("out/" + std::string(kept))) << kept;
    }
    struct stat info {};
    EXPECT_EQ(lstat("out/.a.kalvon-12-8.opus", &info), 0);
    EXPECT_TRUE(dir.exists("kept"));
    for (const std::string& prefix : asked) {
        EXPECT_TRUE(prefix == ".a.kalvon-" || prefix == ".b.kalvon-") << "asked about " << prefix;
    }
}

// A long name's temporary carries only the cut prefix: that is what is asked about.
TEST(RemoveLeftovers, AsksAboutTheCutPrefixOfALongName)
{
    TempDir dir;
    CurrentDirectory current(dir.Path);
    dir.dir("out");
    std::string target(NAME_MAX - 5, 'x');
    target += ".opus";
    std::string name = temporaryName(target, "1-2");
    dir.file("out/" + name);
    makeOld(dir.at("out/" + name));
    std::string prefix = temporaryPrefix(target);
    removeLeftovers("out", [&](std::string_view asked) { return asked == prefix; });
    EXPECT_FALSE(dir.exists("out/" + name));
}

} // namespace
