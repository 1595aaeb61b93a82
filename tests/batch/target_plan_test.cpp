/*
 * Checks which files of a list may be converted to their target and which are refused because the
 * target reaches an input, a left-out file or a target claimed earlier. The table cases describe a
 * tree of files and links, build it in a fresh directory, plan from inside that directory and
 * compare the targets and refusal texts. Planning, naming and wording are joined in one helper
 * that all the tests go through. The working directory is state of the whole process and the paths
 * are mostly relative, so a test has to change directory before it makes files or plans.
 */
#include "batch/target_plan.h"

#include "discovery/output_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "testing/test_helpers.h"

namespace fs = std::filesystem;

namespace {

// One file's outcome as text. The defaulted comparison lets EXPECT_EQ take whole vectors, so a
// wrong word, a missing entry or another order fails.
struct Planned {
    // Spelled as getOutputPath gives it, and filled in for a refused file too.
    std::string Target;
    std::string Refusal; // Empty when the file goes to the encoder.
    bool operator==(const Planned&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Planned; without it a failure would print raw bytes.
std::ostream& operator<<(std::ostream& out, const Planned& planned)
{
    return out << "{" << planned.Target << ", \"" << planned.Refusal << "\"}";
}

struct PlanCase {
    const char* Name;
    // Entries made before planning: "path" a file, "link -> target" a symbolic link,
    // "name => existing" a hard link. "@" stands for the absolute scratch directory.
    std::vector<std::string> Tree;
    // The list order decides who claims, not the order in Tree: with a.wav listed before a.mp3,
    // a.wav gets a.opus although a.mp3 was made first.
    std::vector<std::string> Files;
    // "." puts a target beside its input (d1/s.mp3 gives d1/s.opus); another directory takes them
    // all flat (out/s.opus). May hold "@".
    std::string OutputDir;
    std::string Format;
    // One entry for each of Files, in the same order; "@" may stand in the target and in the
    // refusal.
    std::vector<Planned> Expected;
};

// An overwritten input outranks a claim: in "another file's input as target" both files are
// refused for reaching out/a.ogg, and neither is told of the other's claim. A refusal names the
// file that holds the target, so the third of three files sharing a.opus is pointed to a.wav, not
// to the refused second. Links count by where they lead: a.opus -> link -> d/b.opus collides with
// the target of d/b.wav even though d/b.opus does not exist yet.
const PlanCase planCases[] = {
    {"distinct targets", {"a.mp3", "b.wav"}, {"a.mp3", "b.wav"}, ".", "opus", {{"a.opus", ""}, {"b.opus", ""}}},
    {"an ogg is its own target",
     {"x.ogg"},
     {"x.ogg"},
     ".",
     "ogg",
     {{"x.ogg", "target x.ogg would overwrite input x.ogg"}}},
    {"an OGG gets another name", {"x.OGG"}, {"x.OGG"}, ".", "ogg", {{"x.ogg", ""}}},
    {"an ogg with opus output", {"x.ogg"}, {"x.ogg"}, ".", "opus", {{"x.opus", ""}}},
    {"same name beside each other, first in list order claims",
     {"a.mp3", "a.wav", "a.flac"},
     {"a.wav", "a.mp3", "a.flac"},
     ".",
     "opus",
     {{"a.opus", ""},
      {"a.opus", "target a.opus is also the target of a.wav"},
      {"a.opus", "target a.opus is also the target of a.wav"}}},
    {"same name in two directories, flat output",
     {"d1/s.mp3", "d2/s.flac", "d3/t.mp3"},
     {"d1/s.mp3", "d2/s.flac", "d3/t.mp3"},
     "out",
     "opus",
     {{"out/s.opus", ""}, {"out/s.opus", "target out/s.opus is also the target of d1/s.mp3"}, {"out/t.opus", ""}}},
    {"same name in two directories, beside the inputs",
     {"d1/s.mp3", "d2/s.flac"},
     {"d1/s.mp3", "d2/s.flac"},
     ".",
     "opus",
     {{"d1/s.opus", ""}, {"d2/s.opus", ""}}},
    {"another file's input as target",
     {"b/a.mp3", "out/a.ogg"},
     {"b/a.mp3", "out/a.ogg"},
     "out",
     "ogg",
     {{"out/a.ogg", "target out/a.ogg would overwrite input out/a.ogg"},
      {"out/a.ogg", "target out/a.ogg would overwrite input out/a.ogg"}}},
    {"absolute output naming the input's directory",
     {"music/x.ogg", "music/y.mp3"},
     {"music/x.ogg", "music/y.mp3"},
     "@/music",
     "ogg",
     {{"@/music/x.ogg", "target @/music/x.ogg would overwrite input music/x.ogg"}, {"@/music/y.ogg", ""}}},
    {"output through a link to the input's directory",
     {"music/x.ogg", "via -> music"},
     {"music/x.ogg"},
     "via",
     "ogg",
     {{"via/x.ogg", "target via/x.ogg would overwrite input music/x.ogg"}}},
    {"target is a symbolic link to an input",
     {"x.mp3", "x.opus -> x.mp3"},
     {"x.mp3"},
     ".",
     "opus",
     {{"x.opus", "target x.opus would overwrite input x.mp3"}}},
    {"target is a hard link of an input",
     {"d/y.wav", "out/y.opus => d/y.wav"},
     {"d/y.wav"},
     "out",
     "opus",
     {{"out/y.opus", "target out/y.opus would overwrite input d/y.wav"}}},
    {"a symbolic link to another file's target",
     {"a.wav", "b.wav", "b.opus", "a.opus -> b.opus"},
     {"a.wav", "b.wav"},
     ".",
     "opus",
     {{"a.opus", ""}, {"b.opus", "target b.opus is also the target of a.wav"}}},
    {"a symbolic link to a target still to be made",
     {"a.wav", "b.wav", "a.opus -> b.opus"},
     {"a.wav", "b.wav"},
     ".",
     "opus",
     {{"a.opus", ""}, {"b.opus", "target b.opus is also the target of a.wav"}}},
    {"links in a chain, absolute and relative, to a target still to be made",
     {"a.wav", "d/b.wav", "a.opus -> @/link", "link -> d/b.opus"},
     {"d/b.wav", "a.wav"},
     ".",
     "opus",
     {{"d/b.opus", ""}, {"a.opus", "target a.opus is also the target of d/b.wav"}}},
    {"a hard link between two targets",
     {"a.wav", "b.wav", "b.opus", "a.opus => b.opus"},
     {"a.wav", "b.wav"},
     ".",
     "opus",
     {{"a.opus", ""}, {"b.opus", "target b.opus is also the target of a.wav"}}},
    {"one directory under two spellings",
     {"d/s.mp3", "d/s.wav", "e -> d"},
     {"d/s.mp3", "e/s.wav"},
     ".",
     "opus",
     {{"d/s.opus", ""}, {"e/s.opus", "target e/s.opus is also the target of d/s.mp3"}}},
    {"an output directory still to be made, under two spellings",
     {"x/a.mp3", "y/a.wav"},
     {"x/a.mp3", "y/a.wav"},
     "new/../new/out",
     "opus",
     {{"new/out/a.opus", ""}, {"new/out/a.opus", "target new/out/a.opus is also the target of x/a.mp3"}}},
    {"an earlier conversion or a link to another file is fair game",
     {"a.mp3", "a.opus", "b.mp3", "other", "b.opus -> other", "c.mp3", "c.opus -> missing"},
     {"a.mp3", "b.mp3", "c.mp3"},
     ".",
     "opus",
     {{"a.opus", ""}, {"b.opus", ""}, {"c.opus", ""}}},
};

// Plans the whole list in one call, since claims are made between its files, then words each
// result. The probe's answer says whether names that differ in case alone are one file; leftOut
// holds paths that are not in the list but must survive.
std::vector<Planned> plannedFor(const std::vector<AudioFile>& files, const Config& config, CaseFoldProbe probe,
                                const std::vector<std::string>& leftOut = {})
{
    std::vector<PlannedConversion> plan = planTargets(files, config, probe, leftOut);
    std::vector<Planned> planned;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string target = getOutputPath(files[i].Path, targetNaming(config));
        // plan[i] belongs to files[i]. The whole list goes in because the text may name another
        // file of it, as in "also the target of a.wav".
        MaybeError refusal = refusalText(plan[i], target, files);
        planned.push_back({target, refusal ? refusal->Text : ""});
    }
    return planned;
}

// Member order matters: root is initialised from scratch, and back, declared last, is destroyed
// first, while the scratch directory still exists.
class TargetPlan : public testing::Test {
protected:
    TempDir scratch;
    std::string root = scratch.Path;
    CurrentDirectory back{"."}; // Each case enters its own directory.

    // Puts dir in place of every "@" in text, which is taken by value so that the tables stay
    // unchanged.
    std::string rooted(std::string text, const std::string& dir) const
    {
        // The search goes on behind the inserted text; an "@" within dir itself would otherwise be
        // replaced again without end.
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.size())) {
            text.replace(at, 1, dir);
        }
        return text;
    }

    // Makes one Tree entry relative to the working directory, with the directories above it.
    void make(const std::string& entry)
    {
        size_t link = entry.find(" -> ");
        size_t hard = entry.find(" => ");
        // A separator that is absent gives npos, the largest value, so min picks the one present,
        // or the whole entry for a plain file. "x.opus -> x.mp3" has its arrow at 6: the path is
        // the first 6 characters, and what it points to starts at 6 + 4 = 10.
        std::string path = entry.substr(0, std::min(link, hard));
        // A bare name such as a.mp3 has an empty parent path, which names no directory to create;
        // "." stands in for it.
        fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
        if (link != std::string::npos) {
            // The text is stored as written: a relative one counts from the link's own directory,
            // and it may lead to nothing, as "c.opus -> missing" does.
            fs::create_symlink(entry.substr(link + 4), path);
        } else if (hard != std::string::npos) {
            // Unlike a symbolic link this needs the existing file, so that file has to come
            // earlier in Tree.
            fs::create_hard_link(entry.substr(hard + 4), path);
        } else {
            // Five bytes, the Size these tests give their files.
            std::ofstream(path) << "audio";
        }
    }
};

TEST_F(TargetPlan, ClaimsInListOrder)
{
    int index = 0;
    for (const PlanCase& c : planCases) {
        // Each case in its own directory, entered so that the paths are relative as the walk makes them.
        std::string dir = root + "/" + std::to_string(index++);
        fs::create_directory(dir);
        // Works from inside the previous case's directory because dir is absolute. On failure the
        // test stops here, before it makes files in the wrong place.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        for (const std::string& entry : c.Tree) {
            make(rooted(entry, dir));
        }
        std::vector<AudioFile> files;
        for (const std::string& path : c.Files) {
            files.push_back(AudioFile{.Path = path,
                                      .Format = supportedFormatOf(fs::path(path).extension().string()),
                                      .Size = 5,
                                      .Modified = {}});
        }
        Config config;
        config.OutputDir = rooted(c.OutputDir, dir);
        config.Format = c.Format;

        // Case counts in these cases, which is why x.OGG may be converted to x.ogg.
        std::vector<Planned> actual = plannedFor(files, config, [](int) { return false; });
        std::vector<Planned> expected;
        for (const Planned& planned : c.Expected) {
            expected.push_back({rooted(planned.Target, dir), rooted(planned.Refusal, dir)});
        }
        EXPECT_EQ(actual, expected) << c.Name;
    }
}

// What -exclude left out of the list is still the user's: a target that reaches it, under its
// own name or through a link, is refused; another existing target is replaced as ever.
TEST_F(TargetPlan, NeverOverwritesWhatExcludeLeftOut)
{
    ASSERT_EQ(chdir(root.c_str()), 0);
    // b.ogg exists but is neither an input nor left out, so it may be replaced. c.ogg is refused
    // for the file behind the link, not for its own name.
    for (const char* entry : {"a.mp3", "a.ogg", "b.mp3", "b.ogg", "c.mp3", "x/c.flac", "c.ogg -> x/c.flac"}) {
        make(entry);
    }
    std::vector<AudioFile> files;
    for (const char* path : {"a.mp3", "b.mp3", "c.mp3"}) {
        files.push_back(AudioFile{.Path = path, .Format = ".mp3", .Size = 5, .Modified = {}});
    }
    Config config;
    config.Format = "ogg";
    EXPECT_EQ(plannedFor(files, config, [](int) { return false; }, {"a.ogg", "x/c.flac"}),
              (std::vector<Planned>{{"a.ogg", "target a.ogg would overwrite a file that -exclude leaves out"},
                                    {"b.ogg", ""},
                                    {"c.ogg", "target c.ogg would overwrite a file that -exclude leaves out"}}));
}

// A long list is placed in pieces on several threads; claims and overwrites still reach across
// the pieces, and the first in list order keeps its target.
TEST_F(TargetPlan, ClaimsReachAcrossALongList)
{
    ASSERT_EQ(chdir(root.c_str()), 0);
    std::vector<AudioFile> files;
    // Names run from 10000.wav to 29999.wav, all five digits long, so 29000 is at index 19000 and
    // 29999 at the very end.
    for (int i = 0; i < 20000; ++i) {
        files.push_back(
            AudioFile{.Path = std::to_string(10000 + i) + ".wav", .Format = ".wav", .Size = 5, .Modified = {}});
    }
    // The one input that is really made, so that the link below reaches an existing file.
    make(files[1].Path);
    make("29000.opus -> 10001.wav");  // Late in the list, onto an early input.
    make("29999.opus -> 10000.opus"); // The last, onto the first one's target still to be made.
    Config config;
    std::vector<Planned> planned = plannedFor(files, config, [](int) { return false; });
    // Keeping just the refusals, in list order, also proves that the other 19,998 files were
    // accepted.
    std::vector<std::string> refused;
    for (const Planned& entry : planned) {
        if (!entry.Refusal.empty()) {
            refused.push_back(entry.Refusal);
        }
    }
    EXPECT_EQ(refused, (std::vector<std::string>{"target 29000.opus would overwrite input 10001.wav",
                                                 "target 29999.opus is also the target of 10000.wav"}));
}

// No file system here folds case, so the probe stands in for a FAT stick.
TEST_F(TargetPlan, FoldsCaseWhereTheFileSystemDoes)
{
    ASSERT_EQ(chdir(root.c_str()), 0);
    for (const char* name : {"Track01.mp3", "track01.WAV", "\xc3\x84rger.mp3", "\xc3\xa4rger.flac"}) {
        make(name);
    }
    std::vector<AudioFile> files;
    // The second pair differs in one UTF-8 letter, a capital and a small a with umlaut, so folding
    // ASCII letters alone would miss it.
    for (const char* name : {"Track01.mp3", "track01.WAV", "\xc3\x84rger.mp3", "\xc3\xa4rger.flac"}) {
        files.push_back(AudioFile{
            .Path = name, .Format = supportedFormatOf(fs::path(name).extension().string()), .Size = 5, .Modified = {}});
    }
    Config config;
    // Folding serves the comparison alone: the expected targets keep the spelling of their inputs.
    std::vector<Planned> folded = plannedFor(files, config, [](int) { return true; });
    EXPECT_EQ(folded, (std::vector<Planned>{{"Track01.opus", ""},
                                            {"track01.opus", "target track01.opus is also the target of Track01.mp3"},
                                            {"\xc3\x84rger.opus", ""},
                                            {"\xc3\xa4rger.opus", "target \xc3\xa4rger.opus is also the target of "
                                                                  "\xc3\x84rger.mp3"}}));
    // The same list with case kept apart has four different targets, so the refusals above come
    // from the probe's answer.
    for (const Planned& planned : plannedFor(files, config, [](int) { return false; })) {
        EXPECT_EQ(planned.Refusal, "") << planned.Target;
    }
}

} // namespace
