/*
 * Checks which target each input file is planned to get and which inputs are refused, down to the
 * exact refusal text. Each table row gives a small tree, an input list, output settings and the
 * expected plan; the test builds the tree on disk in a fresh directory, enters it and compares
 * what planTargets returns with the row. Real entries are needed because several rows turn on
 * symbolic or hard links that give one file two names.
 */
#include "conversion/target_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "testing/test_helpers.h"

namespace fs = std::filesystem;

namespace {

// Both fields take part in the comparison, so a right target with a wrong refusal text still
// fails.
struct Planned {
    std::string target;
    std::string refusal; // Empty when the file goes to the encoder.
    bool operator==(const Planned&) const = default;
};

// GoogleTest finds this through argument-dependent lookup and prints mismatches with it instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Planned& planned)
{
    return out << "{" << planned.target << ", \"" << planned.refusal << "\"}";
}

struct PlanCase {
    const char* name;
    // Entries made before planning: "path" a file, "link -> target" a symbolic link,
    // "name => existing" a hard link. "@" stands for the absolute scratch directory.
    std::vector<std::string> tree;
    // The order matters: it decides which file claims a shared target, and expected holds one
    // entry per file in this same order.
    std::vector<std::string> files;
    std::string outputDir;
    std::string format;
    std::vector<Planned> expected;
};

// Where files share a target, each refusal names the file that claimed it, not the one just
// before: for a.wav, a.mp3, a.flac, both later files are told about a.wav. In the b/a.mp3 case the
// target is itself an input, and both files get the overwrite reason rather than the shared-target
// one. A target that merely exists, like the older a.opus, is no obstacle.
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
    {"an earlier conversion or a link to another file is fair game",
     {"a.mp3", "a.opus", "b.mp3", "other", "b.opus -> other", "c.mp3", "c.opus -> missing"},
     {"a.mp3", "b.mp3", "c.mp3"},
     ".",
     "opus",
     {{"a.opus", ""}, {"b.opus", ""}, {"c.opus", ""}}},
};

class TargetPlan : public testing::Test {
protected:
    TempDir scratch;
    std::string root = scratch.path;
    CurrentDirectory back{"."}; // Each case enters its own directory.

    std::string rooted(std::string text, const std::string& dir) const
    {
        // The search resumes behind the inserted text, so an '@' inside dir is not replaced again
        // and the loop ends.
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.size())) {
            text.replace(at, 1, dir);
        }
        return text;
    }

    void make(const std::string& entry)
    {
        size_t link = entry.find(" -> ");
        size_t hard = entry.find(" => ");
        // npos is the largest size_t, so the minimum picks whichever separator is present, and a
        // plain path keeps its whole length.
        std::string path = entry.substr(0, std::min(link, hard));
        fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
        if (link != std::string::npos) {
            fs::create_symlink(entry.substr(link + 4), path);
        } else if (hard != std::string::npos) {
            // The existing file must stand earlier in the tree list; a symbolic link has no such
            // need, as "c.opus -> missing" shows.
            fs::create_hard_link(entry.substr(hard + 4), path);
        } else {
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
        // All relative paths of the case resolve against this directory, so a failed chdir ends
        // the test instead of planning in the wrong place.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        for (const std::string& entry : c.tree) {
            make(entry);
        }
        std::vector<AudioFile> files;
        for (const std::string& path : c.files) {
            // The 5 is the length of the "audio" that make writes into a plain file.
            files.push_back(AudioFile{path, std::string(fs::path(path).extension()), 5, {}});
        }
        Config config;
        config.OutputDir = rooted(c.outputDir, dir);
        config.Format = c.format;

        std::vector<Planned> actual;
        for (const PlannedConversion& planned : planTargets(files, config)) {
            actual.push_back({planned.target, planned.refusal ? planned.refusal->text : ""});
        }
        std::vector<Planned> expected;
        for (const Planned& planned : c.expected) {
            expected.push_back({rooted(planned.target, dir), rooted(planned.refusal, dir)});
        }
        EXPECT_EQ(actual, expected) << c.name;
    }
}

} // namespace
