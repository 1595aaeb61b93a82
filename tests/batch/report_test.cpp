/*
 * Checks the JSON lines of the report, then the life of a report on disk, and last the places a
 * report may take. placeReport decides whether a path is allowed, openReport starts writing under
 * a temporary name in the same directory, reportOutcome and reportRemoval add lines, and
 * finishReport adds the summary and gives the file its final name. The first tests call the line
 * builders directly and compare exact text. The later ones use the same builders for their
 * expected lines, so a fault in a builder shows up in the first tests.
 */
#include "batch/report.h"
#include "batch/report_place.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/threads.h"
#include "testing/test_helpers.h"

namespace {

struct PathCase {
    std::string Path;
    std::string Json; // What follows "input": in the line.
};

// U+FFFD, which stands for each byte that begins no valid UTF-8 sequence.
#define REPLACEMENT "\xef\xbf\xbd"

// Control bytes and 0x7f are escaped, while a slash is not. The string with a NUL is given its
// length, as it would otherwise end there. The invalid cases show that replacement goes byte by
// byte: the overlong \xc0\xaf gives two marks, the encoded surrogate \xed\xa0\x80 three, and the
// unfinished \xe2\x82 two. The base64 uses the standard alphabet with padding, as in
// "YS///i5tcDM=".
const PathCase pathCases[] = {
    {"Music/A/01.flac", "\"Music/A/01.flac\""},
    {"say \"hi\"\\.mp3", "\"say \\\"hi\\\"\\\\.mp3\""},
    {"a\nb\tc\rd.wav", "\"a\\nb\\tc\\rd.wav\""},
    {std::string("\x01\x1f\x7f", 3) + ".wav", "\"\\u0001\\u001f\\u007f.wav\""},
    {std::string("nul\0.wav", 8), "\"nul\\u0000.wav\""},
    // Valid UTF-8 stands as it is, also where JavaScript would stumble.
    {"caf\xc3\xa9 \xf0\x9f\x8e\xb5 \xe2\x80\xa8.ogg", "\"caf\xc3\xa9 \xf0\x9f\x8e\xb5 \xe2\x80\xa8.ogg\""},
    {"/slash/\x2f.mp3", "\"/slash//.mp3\""},
    // Anything else: a lossy text, and the exact bytes beside it.
    {"caf\xe9.flac", "\"caf" REPLACEMENT ".flac\", \"input_base64\": \"Y2Fm6S5mbGFj\""},
    {"a/\xff\xfe.mp3", "\"a/" REPLACEMENT REPLACEMENT ".mp3\", \"input_base64\": \"YS///i5tcDM=\""},
    {"x\xc3.wav", "\"x" REPLACEMENT ".wav\", \"input_base64\": \"eMMud2F2\""},
    {"\xc0\xaf.mp3", "\"" REPLACEMENT REPLACEMENT ".mp3\", \"input_base64\": \"wK8ubXAz\""},
    {"\xed\xa0\x80.mp3", "\"" REPLACEMENT REPLACEMENT REPLACEMENT ".mp3\", \"input_base64\": \"7aCALm1wMw==\""},
    {"ok\xe2\x82.opus", "\"ok" REPLACEMENT REPLACEMENT ".opus\", \"input_base64\": \"b2vigi5vcHVz\""},
};

TEST(ReportLine, WritesEveryPathAsJsonAndKeepsItsBytes)
{
    for (const PathCase& c : pathCases) {
        // The fields left out take their defaults, which the expected line shows: converted, zero
        // seconds and the original kept.
        FileOutcome file{c.Path, "t.opus"};
        EXPECT_EQ(reportLine(file), "{\"input\": " + c.Json +
                                        ", \"target\": \"t.opus\", \"status\": \"converted\", \"seconds\": 0.000, "
                                        "\"original_removed\": false}\n")
            << testing::PrintToString(c.Path);
    }
}

TEST(ReportLine, HasTheErrorAndTheLogOfAFailedEncodeOnly)
{
    // Input and target are judged separately: only the target has a byte that is not UTF-8, so
    // only it gets a base64 field. The seconds are rounded to three digits, 1.23456 to 1.235.
    FileOutcome failed{"a.wav",
                       "out/\xff.opus",
                       Outcome::Failed,
                       "ffmpeg conversion failed: exit status 1",
                       "line 1\nNo space left on device\n",
                       1.23456,
                       false};
    EXPECT_EQ(reportLine(failed), "{\"input\": \"a.wav\", \"target\": \"out/" REPLACEMENT
                                  ".opus\", \"target_base64\": \"b3V0L/8ub3B1cw==\", "
                                  "\"status\": \"failed\", \"error\": \"ffmpeg conversion failed: exit status 1\", "
                                  "\"encoder_log\": \"line 1\\nNo space left on device\\n\", \"seconds\": 1.235, "
                                  "\"original_removed\": false}\n");

    // A refusal keeps its error but drops the log, even though one was given. A conversion that
    // succeeded writes neither.
    FileOutcome refused{"b.wav", "b.opus", Outcome::Refused, "target b.opus already exists", "ignored", 0, false};
    EXPECT_EQ(reportLine(refused), "{\"input\": \"b.wav\", \"target\": \"b.opus\", \"status\": \"refused\", "
                                   "\"error\": \"target b.opus already exists\", \"seconds\": 0.000, "
                                   "\"original_removed\": false}\n");

    FileOutcome removed{"c.wav", "c.opus", Outcome::Converted, "", "", 12.5, true};
    EXPECT_EQ(reportLine(removed), "{\"input\": \"c.wav\", \"target\": \"c.opus\", \"status\": \"converted\", "
                                   "\"seconds\": 12.500, \"original_removed\": true}\n");

    // Loudness, like the moved flag further down, is written after the other fields and only when
    // it is set. Lines without them are the same as if these fields did not exist.
    FileOutcome measured{"m.wav", "m.opus"};
    measured.Loudness = -21.1;
    EXPECT_EQ(reportLine(measured), "{\"input\": \"m.wav\", \"target\": \"m.opus\", \"status\": \"converted\", "
                                    "\"seconds\": 0.000, \"original_removed\": false, \"loudness\": -21.1}\n");

    FileOutcome upToDate{"d.wav", "d.opus", Outcome::UpToDate};
    EXPECT_NE(reportLine(upToDate).find("\"status\": \"up to date\""), std::string::npos);
    FileOutcome interrupted{"e.wav", "e.opus", Outcome::Interrupted};
    EXPECT_NE(reportLine(interrupted).find("\"status\": \"interrupted\""), std::string::npos);

    FileOutcome moved{"f.wav", "f.opus"};
    moved.Moved = true;
    EXPECT_EQ(reportLine(moved), "{\"input\": \"f.wav\", \"target\": \"f.opus\", \"status\": \"converted\", "
                                 "\"seconds\": 0.000, \"original_removed\": false, \"moved\": true}\n");
}

TEST(PrunedLine, NamesTheTargetAndItsSourceWithTheirBytes)
{
    EXPECT_EQ(prunedLine("out/A/02.opus", "lib/A/02.flac"),
              "{\"target\": \"out/A/02.opus\", \"status\": \"pruned\", \"source\": \"lib/A/02.flac\"}\n");
    EXPECT_EQ(prunedLine("out/\xff.opus", "../\xff.flac"),
              "{\"target\": \"out/" REPLACEMENT ".opus\", \"target_base64\": \"b3V0L/8ub3B1cw==\", \"status\": "
              "\"pruned\", \"source\": \"../" REPLACEMENT ".flac\", \"source_base64\": \"Li4v/y5mbGFj\"}\n");
}

TEST(ReportLine, KeepsTheLastFourKibOfTheLogFromAWholeCharacter)
{
    // 'x', then é (2 bytes) across the cut, then the rest: 4095 bytes after the cut's first byte.
    std::string log = "x\xc3\xa9" + std::string(4095, 'y');
    // The log is 4098 bytes, so its last 4096 begin at the second byte of é. That byte cannot
    // start a character and is skipped, which leaves the 4095 letters.
    FileOutcome file{"a.wav", "a.opus", Outcome::Failed, "failed", log};
    std::string line = reportLine(file);
    EXPECT_NE(line.find("\"encoder_log\": \"" + std::string(4095, 'y') + "\""), std::string::npos);

    // Here the cut falls exactly between two characters, so all 4096 bytes stay and just the head
    // goes.
    std::string start = "head\n" + std::string(4096, 'z');
    file.EncoderLog = start;
    EXPECT_NE(reportLine(file).find("\"encoder_log\": \"" + std::string(4096, 'z') + "\""), std::string::npos);
}

// The status stays "converted" when the removal fails, because the target was made all the same.
// The error then stands beside original_removed set to false. These lines carry no seconds.
TEST(RemovalLine, SaysWhetherTheCleanUpRemovedTheOriginal)
{
    EXPECT_EQ(
        removalLine("a.wav", "a.opus", std::nullopt),
        "{\"input\": \"a.wav\", \"target\": \"a.opus\", \"status\": \"converted\", \"original_removed\": true}\n");
    EXPECT_EQ(removalLine("b.wav", "b.opus", Error{"remove b.wav: permission denied"}),
              "{\"input\": \"b.wav\", \"target\": \"b.opus\", \"status\": \"converted\", "
              "\"error\": \"remove b.wav: permission denied\", \"original_removed\": false}\n");
}

// The counts are given in the order in which they are written, with the removed originals apart.
// All six differ, so two that were swapped would show, and a zero is written out rather than left
// out.
TEST(SummaryLine, CountsEachOutcomeAndTheOriginalsRemoved)
{
    EXPECT_EQ(summaryLine({3, 1, 2, 0, 5, 7}, 2), "{\"summary\": {\"converted\": 3, \"failed\": 1, \"refused\": 2, "
                                                  "\"up to date\": 0, \"interrupted\": 5, \"pruned\": 7, "
                                                  "\"originals_removed\": 2}}\n");
}

// getline takes off the newline, which is why the comparisons below add it back.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A directory is listed in no particular order, so the names are sorted. Names that begin with a
// dot are included, which lets a temporary file left behind show up.
std::vector<std::string> namesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Targets go beside their inputs with the extension .opus. With an empty list of files this naming
// yields no target that could clash with the report.
const TargetNaming besideInputs{".", ".opus", false, "", {}};

// Opens a report or records a failure. The assertions return from this helper only, so the calling
// test goes on even if the report was not opened.
void openAt(Report& report, const std::string& path)
{
    Result<ReportPlace> place = placeReport(path, {}, besideInputs);
    ASSERT_FALSE(place.error()) << place.error()->Text;
    ASSERT_FALSE(openReport(report, std::move(place.value())));
}

TEST(Report, WritesWholeLinesFromManyThreadsThenTheSummaryAndTakesTheName)
{
    TempDir scratch;
    scratch.file("r.jsonl", "an earlier run's report, longer than this one will be\n");
    Report report;
    openAt(report, scratch.at("r.jsonl"));
    // The earlier report keeps its name and content while the new one is open, because the new
    // lines go to the temporary file until the end.
    EXPECT_EQ(readFile(scratch.at("r.jsonl")), "an earlier run's report, longer than this one will be\n");
    // Lines longer than a pipe's atomic write, so that only the lock keeps them whole.
    std::string log(8000, 'l');
    // Eight threads with 50 files each give 400 lines. Even numbers are converted and odd ones
    // fail, so 200 of each. Numbers divisible by 4 also have their original removed, 13 per thread
    // from 0 to 48.
    runOnThreads(8, [&](size_t thread) {
        for (int i = 0; i < 50; ++i) {
            std::string input = std::to_string(thread) + "/" + std::to_string(i) + ".wav";
            Outcome outcome = i % 2 == 0 ? Outcome::Converted : Outcome::Failed;
            EXPECT_FALSE(reportOutcome(report, {input, "x.opus", outcome, "e", log, 0, i % 4 == 0}));
        }
    });
    // Both files were reported above as converted with their original still there, since 2 and 6
    // are even but not divisible by 4. Only the first removal succeeds and adds to the count.
    EXPECT_FALSE(reportRemoval(report, "0/2.wav", "x.opus", std::nullopt));
    EXPECT_FALSE(reportRemoval(report, "0/6.wav", "x.opus", Error{"remove 0/6.wav: busy"}));
    ASSERT_FALSE(finishReport(report));

    EXPECT_EQ(namesIn(scratch.Path), std::vector<std::string>{"r.jsonl"});
    std::vector<std::string> lines = linesOf(readFile(scratch.at("r.jsonl")));
    // That is 400 outcomes, two removals and the summary.
    ASSERT_EQ(lines.size(), 403u);
    // The three lines a thread can produce, built with an empty input name. The error and log
    // passed for the converted ones leave no trace in their text.
    std::string failedLine = reportLine({"", "x.opus", Outcome::Failed, "e", log});
    std::string convertedLine = reportLine({"", "x.opus", Outcome::Converted, "e", log});
    std::string removedLine = reportLine({"", "x.opus", Outcome::Converted, "e", log, 0, true});
    std::set<std::string> inputs;
    for (size_t i = 0; i < 400; ++i) {
        // Each line is one of the three shapes, with its own input in it.
        size_t end = lines[i].find(".wav\"");
        ASSERT_TRUE(lines[i].starts_with("{\"input\": \"")) << lines[i].substr(0, 80);
        ASSERT_NE(end, std::string::npos);
        // Takes the input's name out of the line, from the opening quote up to and including
        // ".wav", so that the rest can be compared with the lines built above. Two lines mixed
        // together would match none of them.
        std::string rest = "{\"input\": \"" + lines[i].substr(end + 4) + "\n";
        EXPECT_TRUE(rest == failedLine || rest == convertedLine || rest == removedLine) << lines[i].substr(0, 80);
        // The threads finish in no fixed order, so the names are collected in a set. A size of 400
        // afterwards proves that no line was lost or written twice.
        inputs.insert(lines[i].substr(0, end));
    }
    EXPECT_EQ(inputs.size(), 400u);
    EXPECT_EQ(lines[400] + "\n", removalLine("0/2.wav", "x.opus", std::nullopt));
    // A later removal adds to the originals removed but not to the converted files: 8 times 13 is
    // 104, plus the one clean-up that succeeded makes 105.
    EXPECT_EQ(lines[402] + "\n", summaryLine({200, 200, 0, 0, 0, 0}, 8 * 13 + 1));

    struct stat info {};
    ASSERT_EQ(stat(scratch.at("r.jsonl").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u & ~static_cast<unsigned>(umask(umask(0))));
}

TEST(Report, AfterAFailedWriteLeavesTheEarlierReport)
{
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    TempDir scratch;
    scratch.file("r.jsonl", "earlier\n");
    Report report;
    openAt(report, scratch.at("r.jsonl"));
    // Writing to /dev/full fails as on a full disk. The temporary file keeps its name in the
    // directory while its descriptor is replaced, so the error below names the temporary path and
    // not the device.
    report.Fd.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
    MaybeError error = reportOutcome(report, {"a.wav", "a.opus"});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Text, "write " + report.TemporaryPath + ": no space left on device");
    // The first error is kept and returned again, and the temporary file is removed instead of
    // replacing the earlier report.
    MaybeError finished = finishReport(report);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->Text, error->Text);
    EXPECT_EQ(namesIn(scratch.Path), std::vector<std::string>{"r.jsonl"});
    EXPECT_EQ(readFile(scratch.at("r.jsonl")), "earlier\n");
}

TEST(Report, RemovesOnlyLeftoversOfItsNameThatNobodyHoldsAndTakesAnotherNameWhereOursIsTaken)
{
    TempDir scratch;
    // The temporary name is built from the process id. A fifo already has that name here, so the
    // report has to choose another one and must leave the fifo alone.
    std::string ours = ".r.jsonl.kalvon-" + std::to_string(getpid());
    scratch.fifo(ours);
    // None of these may be removed. A leftover ends in a number, or in two joined by a dash, so an
    // empty ending, "12x", "notes" and "7-" do not qualify, and s.jsonl belongs to another report.
    const std::vector<std::string> kept = {".r.jsonl.kalvon-",   ".r.jsonl.kalvon-12x", ".r.jsonl.kalvon-notes",
                                           ".s.jsonl.kalvon-12", ".r.jsonl.kalvon-7-",  ours};
    for (const std::string& name : kept) {
        if (name != ours) {
            scratch.file(name);
        }
    }
    scratch.file(".r.jsonl.kalvon-12");
    scratch.file(".r.jsonl.kalvon-3-4");
    scratch.file(".r.jsonl.kalvon-2");
    // A flock lock belongs to the open file, not to the process, so this one also holds against a
    // second open in the same process. The test can thus play the part of another run.
    UniqueFd held(open(scratch.at(".r.jsonl.kalvon-2").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(flock(held.get(), LOCK_EX), 0); // A run that is still going.

    Report report;
    openAt(report, scratch.at("r.jsonl"));
    // The number after the process id is added because the plain name was taken.
    EXPECT_EQ(report.TemporaryPath, scratch.at(ours + "-1"));
    ASSERT_FALSE(finishReport(report));
    std::vector<std::string> left = kept;
    // The two unheld leftovers, 12 and 3-4, are gone. The held one stays, and the finished report
    // has taken its own name.
    left.insert(left.end(), {".r.jsonl.kalvon-2", "r.jsonl"});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(namesIn(scratch.Path), left);
}

struct PlaceCase {
    std::string Report;
    std::string Refusal; // Empty: the report may go there.
};

// In a tree of inputs beside their targets: in/a.flac (and its hard link hard.jsonl), in/b.flac
// with its target in/b.opus there already, the link linked.flac to outside.jsonl, and the
// link dir to in.
TEST(ReportPlace, RefusesTheNameOfAFileOfTheRunUnderAnySpelling)
{
    TempDir scratch;
    CurrentDirectory inside(scratch.Path);
    scratch.dir("in");
    scratch.file("in/a.flac");
    scratch.file("in/b.flac");
    scratch.file("in/b.opus");
    scratch.file("outside.jsonl");
    scratch.file("unrelated.jsonl");
    scratch.link("in/linked.flac", "../outside.jsonl");
    scratch.link("dir", "in");
    scratch.link("link.jsonl", "in/a.flac");
    // A hard link shares no part of the name with its file, so it can be recognised only by
    // comparing the files themselves.
    ASSERT_EQ(link("in/a.flac", "hard.jsonl"), 0);
    ASSERT_EQ(link("in/b.opus", "hard.opus"), 0);
    // The mode comes from lstat, so linked.flac is listed as a link and not as the file it leads
    // to.
    std::vector<AudioFile> files;
    for (std::string path : {"in/a.flac", "in/b.flac", "in/linked.flac"}) {
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        files.push_back({path, info.st_mode, ".flac", 0, {}});
    }
    // Inputs are found through other spellings, a linked directory, a hard link, and the file an
    // input link leads to. Targets are refused even before they exist, as in/a.opus shows.
    // in/c.opus is allowed because no input is called c, and in/A.opus because case counts. A
    // directory, a missing parent and a slash after a regular file each give an error of their
    // own.
    const PlaceCase cases[] = {
        {"in/a.flac", "in/a.flac is an input of this run"},
        {"./in/../in/a.flac", "./in/../in/a.flac is an input of this run"},
        {"dir/a.flac", "dir/a.flac is an input of this run"},
        {"hard.jsonl", "hard.jsonl is an input of this run"},
        {"outside.jsonl", "outside.jsonl is an input of this run"},
        {"in/linked.flac", "in/linked.flac is an input of this run"},
        {"in/a.opus", "in/a.opus is a target of this run"},
        {"dir/b.opus", "dir/b.opus is a target of this run"},
        {"hard.opus", "hard.opus is a target of this run"},
        {"in", "in is not a regular file"},
        {"in/", "in/ is not a regular file"},
        {"..", ".. is not a regular file"},
        {"missing/r.jsonl", "open missing/r.jsonl: no such file or directory"},
        {"unrelated.jsonl/", "open unrelated.jsonl/: not a directory"},
        // What a link leads to stays as it is: the rename replaces the link.
        {"link.jsonl", ""},
        {"unrelated.jsonl", ""},
        {"in/c.opus", ""},
        {"in/A.opus", ""},
    };
    for (const PlaceCase& c : cases) {
        Result<ReportPlace> place = placeReport(c.Report, files, besideInputs);
        EXPECT_EQ(place.error() ? place.error()->Text : "", c.Refusal) << c.Report;
    }
    // A copy's target keeps its input's name.
    scratch.dir("out");
    // With .flac in the last list, b.flac is planned as out/b.flac instead of out/b.opus, so that
    // is the name to refuse.
    const TargetNaming copying{"out", ".opus", false, "in/", {".flac"}};
    Result<ReportPlace> place = placeReport("out/b.flac", files, copying);
    EXPECT_EQ(place.error() ? place.error()->Text : "", "out/b.flac is a target of this run");
}

} // namespace
