#include "batch/report.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/threads.h"
#include "testing/test_helpers.h"

namespace {

struct PathCase {
    std::string path;
    std::string json; // What follows "input": in the line.
};

// U+FFFD, which stands for each byte that begins no valid UTF-8 sequence.
#define REPLACEMENT "\xef\xbf\xbd"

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
        FileOutcome file{c.path, "t.opus"};
        EXPECT_EQ(reportLine(file), "{\"input\": " + c.json +
                                        ", \"target\": \"t.opus\", \"status\": \"converted\", \"seconds\": 0.000, "
                                        "\"original_removed\": false}\n")
            << testing::PrintToString(c.path);
    }
}

TEST(ReportLine, HasTheErrorAndTheLogOfAFailedEncodeOnly)
{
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

    FileOutcome refused{"b.wav", "b.opus", Outcome::Refused, "target b.opus already exists", "ignored", 0, false};
    EXPECT_EQ(reportLine(refused), "{\"input\": \"b.wav\", \"target\": \"b.opus\", \"status\": \"refused\", "
                                   "\"error\": \"target b.opus already exists\", \"seconds\": 0.000, "
                                   "\"original_removed\": false}\n");

    FileOutcome removed{"c.wav", "c.opus", Outcome::Converted, "", "", 12.5, true};
    EXPECT_EQ(reportLine(removed), "{\"input\": \"c.wav\", \"target\": \"c.opus\", \"status\": \"converted\", "
                                   "\"seconds\": 12.500, \"original_removed\": true}\n");

    FileOutcome upToDate{"d.wav", "d.opus", Outcome::UpToDate};
    EXPECT_NE(reportLine(upToDate).find("\"status\": \"up to date\""), std::string::npos);
    FileOutcome interrupted{"e.wav", "e.opus", Outcome::Interrupted};
    EXPECT_NE(reportLine(interrupted).find("\"status\": \"interrupted\""), std::string::npos);

    FileOutcome moved{"f.wav", "f.opus"};
    moved.moved = true;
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
    FileOutcome file{"a.wav", "a.opus", Outcome::Failed, "failed", log};
    std::string line = reportLine(file);
    EXPECT_NE(line.find("\"encoder_log\": \"" + std::string(4095, 'y') + "\""), std::string::npos);

    std::string start = "head\n" + std::string(4096, 'z');
    file.encoderLog = start;
    EXPECT_NE(reportLine(file).find("\"encoder_log\": \"" + std::string(4096, 'z') + "\""), std::string::npos);
}

TEST(SummaryLine, CountsEachOutcome)
{
    EXPECT_EQ(summaryLine({3, 1, 2, 0, 5, 7}), "{\"summary\": {\"converted\": 3, \"failed\": 1, \"refused\": 2, "
                                               "\"up to date\": 0, \"interrupted\": 5, \"pruned\": 7}}\n");
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(Report, WritesWholeLinesFromManyThreadsThenTheSummary)
{
    TempDir scratch;
    scratch.file("r.jsonl", "an earlier run's report, longer than this one will be\n");
    Report report;
    ASSERT_FALSE(openReport(report, scratch.at("r.jsonl")));
    // Lines longer than a pipe's atomic write, so that only the lock keeps them whole.
    std::string log(8000, 'l');
    runOnThreads(8, [&](size_t thread) {
        for (int i = 0; i < 50; ++i) {
            std::string input = std::to_string(thread) + "/" + std::to_string(i) + ".wav";
            Outcome outcome = i % 2 == 0 ? Outcome::Converted : Outcome::Failed;
            EXPECT_FALSE(reportOutcome(report, {input, "x.opus", outcome, "e", log}));
        }
    });
    ASSERT_FALSE(finishReport(report));

    std::vector<std::string> lines = linesOf(readFile(scratch.at("r.jsonl")));
    ASSERT_EQ(lines.size(), 401u);
    std::string failedLine = reportLine({"", "x.opus", Outcome::Failed, "e", log});
    std::string convertedLine = reportLine({"", "x.opus", Outcome::Converted, "e", log});
    std::set<std::string> inputs;
    for (size_t i = 0; i < 400; ++i) {
        // Each line is one of the two shapes, with its own input in it.
        size_t end = lines[i].find(".wav\"");
        ASSERT_TRUE(lines[i].starts_with("{\"input\": \"")) << lines[i].substr(0, 80);
        ASSERT_NE(end, std::string::npos);
        std::string rest = "{\"input\": \"" + lines[i].substr(end + 4) + "\n";
        EXPECT_TRUE(rest == failedLine || rest == convertedLine) << lines[i].substr(0, 80);
        inputs.insert(lines[i].substr(0, end));
    }
    EXPECT_EQ(inputs.size(), 400u);
    EXPECT_EQ(lines[400] + "\n", summaryLine({200, 200, 0, 0, 0, 0}));

    struct stat info {};
    ASSERT_EQ(stat(scratch.at("r.jsonl").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u & ~static_cast<unsigned>(umask(umask(0))));
}

TEST(Report, FailsToOpenWithTheSystemsReason)
{
    TempDir scratch;
    Report report;
    MaybeError error = openReport(report, scratch.at("missing/r.jsonl"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "open " + scratch.at("missing/r.jsonl") + ": no such file or directory");
}

} // namespace
