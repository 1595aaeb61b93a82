/*
 * Pins the arithmetic and the exact bytes of the progress line through three tables, each walked
 * by one test. The first covers the estimate of the time left, the second the whole line with its
 * percentage, counts, duration and file name, and the third the same line cut to a terminal's
 * width. Counts are written as successes, failures and total, and elapsed times as nanoseconds.
 */
#include "batch/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr int64_t second = 1'000'000'000;

struct EtaCase {
    const char* Name;
    ProgressCounts Counts;
    int64_t Elapsed;
    uint64_t Seconds;
};

// The estimate is elapsed time divided by successes, times the files neither done nor failed. With
// {1, 1, 4} after 10 s that is 10 s times 2, so 20. With no success there is no average and the
// result is 0. The division comes before the rounding: 999,999,999 ns over two successes is
// 499,999,999 ns, which rounds down to 0 s.
const EtaCase etaCases[] = {
    {"average of one success times three left", {1, 0, 4}, 10 * second, 30},
    {"failures are left out of the average but not counted as left", {1, 1, 4}, 10 * second, 20},
    {"no success yet", {0, 1, 5}, 10 * second, 0},
    {"nothing left", {3, 0, 3}, 10 * second, 0},
    {"exact half second rounds up", {2, 0, 3}, second, 1},
    {"a nanosecond under half a second rounds down", {2, 0, 3}, second - 2, 0},
    {"truncated to whole nanoseconds before rounding", {2, 0, 3}, second - 1, 0},
    {"an hour and more", {1, 0, 2}, 3605 * second, 3605},
};

TEST(ProgressEta, AverageOfSuccessesTimesFilesLeft)
{
    for (const EtaCase& c : etaCases) {
        EXPECT_EQ(etaSeconds(c.Counts, c.Elapsed), c.Seconds) << c.Name;
    }
}

const std::string blanks(10, ' ');

struct LineCase {
    ProgressCounts Counts;
    int64_t Elapsed;
    std::string Path;
    std::string Expected;
};

const std::string name40 = std::string(36, 'n') + ".mp3";
const std::string name41 = std::string(37, 'n') + ".mp3";
// Twenty characters but exactly 40 bytes, the longest name that is shown whole. One more byte
// forces a cut at byte 37, in the middle of the nineteenth é.
const std::string accents20 = [] {
    std::string text;
    for (int i = 0; i < 20; ++i) {
        text += "\xc3\xa9"; // é, two bytes
    }
    return text;
}();

// The ten blanks at the end overwrite what a longer line before may have left on the row. The
// duration is rounded to whole seconds before it is split into units, so 59.5 s reads 1m0s and not
// 60s. Hours are the largest unit, hence 100h0m0s.
const LineCase lineCases[] = {
    {{1, 0, 4}, 10 * second, "music/song.mp3", "\r[1/4] 25.0% | OK: 1 | Fail: 0 | ETA: 30s | song.mp3" + blanks},
    {{3, 0, 3}, 2 * second, "a/b/c.wav", "\r[3/3] 100.0% | OK: 3 | Fail: 0 | ETA: 0s | c.wav" + blanks},
    // Exact ties of the percentage go to the even digit.
    {{1, 0, 16}, second, "x.mp3", "\r[1/16] 6.2% | OK: 1 | Fail: 0 | ETA: 15s | x.mp3" + blanks},
    {{3, 0, 16}, 3 * second, "x.mp3", "\r[3/16] 18.8% | OK: 3 | Fail: 0 | ETA: 13s | x.mp3" + blanks},
    {{0, 1, 3}, 5 * second, "bad.flac", "\r[1/3] 33.3% | OK: 0 | Fail: 1 | ETA: 0s | bad.flac" + blanks},
    {{0, 3, 3}, 5 * second, "bad.flac", "\r[3/3] 100.0% | OK: 0 | Fail: 3 | ETA: 0s | bad.flac" + blanks},
    {{1, 0, 2}, 90 * second, "x.mp3", "\r[1/2] 50.0% | OK: 1 | Fail: 0 | ETA: 1m30s | x.mp3" + blanks},
    {{1, 0, 3}, 60 * second, "x.mp3", "\r[1/3] 33.3% | OK: 1 | Fail: 0 | ETA: 2m0s | x.mp3" + blanks},
    {{1, 0, 2}, 3605 * second, "x.mp3", "\r[1/2] 50.0% | OK: 1 | Fail: 0 | ETA: 1h0m5s | x.mp3" + blanks},
    {{1, 0, 2}, 59 * second + second / 2, "x.mp3", "\r[1/2] 50.0% | OK: 1 | Fail: 0 | ETA: 1m0s | x.mp3" + blanks},
    {{1, 0, 3}, 50 * 3600 * second, "x.mp3", "\r[1/3] 33.3% | OK: 1 | Fail: 0 | ETA: 100h0m0s | x.mp3" + blanks},
    // Names longer than 40 bytes are cut to 37 bytes and "...", bytes not characters.
    {{1, 0, 1}, second, "d/" + name40, "\r[1/1] 100.0% | OK: 1 | Fail: 0 | ETA: 0s | " + name40 + blanks},
    {{1, 0, 1},
     second,
     "d/" + name41,
     "\r[1/1] 100.0% | OK: 1 | Fail: 0 | ETA: 0s | " + std::string(37, 'n') + "..." + blanks},
    {{1, 0, 1}, second, accents20, "\r[1/1] 100.0% | OK: 1 | Fail: 0 | ETA: 0s | " + accents20 + blanks},
    {{1, 0, 1},
     second,
     accents20 + "x",
     "\r[1/1] 100.0% | OK: 1 | Fail: 0 | ETA: 0s | " + accents20.substr(0, 37) + "..." + blanks},
};

TEST(ProgressLine, ExactText)
{
    for (const LineCase& c : lineCases) {
        EXPECT_EQ(progressLine(c.Counts, c.Elapsed, c.Path), c.Expected) << c.Path;
    }
}

struct FittedCase {
    size_t Columns;
    std::string Path;
    std::string Shown; // After the row is cleared.
};

const std::string head = "[1/1] 100.0% | OK: 1 | Fail: 0 | ETA: 0s | "; // 43 columns.
const std::string wide13 = [] {
    std::string text;
    for (int i = 0; i < 13; ++i) {
        text += "\xe9\x9f\xb3"; // 音, three bytes, two columns
    }
    return text;
}();

// The last column stays free, so 80 columns hold 79: 43 for the head and 36 of the name, which
// loses its "..." as well. At 84 the 40 bytes of the shortened name just fit. At 69 there are 25
// columns for the name, enough for twelve wide characters and one column over.
const FittedCase fittedCases[] = {
    {80, "a.mp3", head + "a.mp3"},
    {49, "a.mp3", head + "a.mp3"},
    {48, "a.mp3", head + "a.mp"},
    {80, "d/" + name41, head + std::string(36, 'n')},
    {84, "d/" + name41, head + std::string(37, 'n') + "..."},
    // Wide characters count two columns; one that would take the last column stays out.
    {69, wide13, head + wide13.substr(0, 12 * 3)},
    {1, "a.mp3", ""},
    {0, "a.mp3", ""},
};

TEST(ProgressLine, FitsTheTerminal)
{
    for (const FittedCase& c : fittedCases) {
        SCOPED_TRACE(std::to_string(c.Columns) + ": " + c.Path);
        std::string expected(1, '\r');
        // The row is blanked over all but its last column, then written from its start again.
        // Without the test for 0 the unsigned subtraction would wrap to a huge count.
        expected.append(c.Columns > 0 ? c.Columns - 1 : 0, ' ').append("\r").append(c.Shown);
        EXPECT_EQ(progressLineFitted({1, 0, 1}, second, c.Path, c.Columns), expected);
    }
}

} // namespace
