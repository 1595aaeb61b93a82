#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "support/error.h"
#include "support/unique_fd.h"

// What became of one file of the run.
enum class Outcome : uint8_t { Converted, Failed, Refused, UpToDate, Interrupted, Pruned };
constexpr size_t outcomeCount = 6;

struct FileOutcome {
    std::string_view input = {};
    std::string_view target = {};
    Outcome outcome = Outcome::Converted;
    std::string_view error = {};      // Empty when there is none.
    std::string_view encoderLog = {}; // The encoder's messages; reported only for a failed encode.
    double seconds = 0;               // The encode's wall time.
    bool originalRemoved = false;
    std::string_view coverLeftOut = {}; // Why a picture found for the target was not embedded.
    bool moved = false;                 // Copied from a target whose original is gone, not encoded.
};

// The report file of a run: one JSON object a line per file, then the counts of each outcome.
// Lines are written whole, one at a time, from any thread.
struct Report {
    std::string path;
    UniqueFd fd;
    std::mutex lock;
    std::array<int64_t, outcomeCount> counts{};
};

// Creates the file at path, or empties it (mode 0644); fails with "open PATH: reason".
MaybeError openReport(Report& report, const std::string& path);

// The outcome's line, newline included. A path that is not valid UTF-8 is written with each
// invalid byte as U+FFFD under "input" or "target", and exactly, in base64, under
// "input_base64" or "target_base64".
std::string reportLine(const FileOutcome& file);

// {"target": T, "status": "pruned", "source": S} for a target removed since its original is
// gone, newline included.
std::string prunedLine(std::string_view target, std::string_view source);

// {"summary": {...}} with the count of each outcome, newline included.
std::string summaryLine(const std::array<int64_t, outcomeCount>& counts);

// Counts the outcome and writes its line; fails with "write PATH: reason".
MaybeError reportOutcome(Report& report, const FileOutcome& file);

// Counts a pruned target and writes its line; fails with "write PATH: reason".
MaybeError reportPruned(Report& report, std::string_view target, std::string_view source);

// Writes the summary line and closes the file.
MaybeError finishReport(Report& report);
