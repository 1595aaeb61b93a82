#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"
#include "support/unique_fd.h"

// What became of one file of the run.
enum class Outcome : uint8_t { Converted, Failed, Refused, UpToDate, Interrupted, Pruned };
constexpr size_t outcomeCount = 6;

struct FileOutcome {
    std::string_view Input = {};
    std::string_view Target = {};
    Outcome Kind = Outcome::Converted;
    std::string_view Error = {};      // Empty when there is none.
    std::string_view EncoderLog = {}; // The encoder's messages; reported only for a failed encode.
    double Seconds = 0;               // The encode's wall time.
    bool OriginalRemoved = false;
    std::string_view CoverLeftOut = {};  // Why a picture found for the target was not embedded.
    std::optional<double> Loudness = {}; // With -gain: the integrated loudness measured, in LUFS.
    std::string_view Source = {};        // Of a refusal: the other input whose target it is.
    bool Moved = false;                  // Copied from a target whose original is gone, not encoded.
};

// Where the report goes: FILE's directory, held open so that the checks and the final rename
// see the same one, and FILE's name in it.
struct ReportPlace {
    std::string Path; // FILE, as given.
    UniqueFd Directory;
    std::string Name;
};

// The report of a run: one JSON object a line per file, then the counts of each outcome. The
// lines go into a hidden temporary beside FILE, ".NAME.kalvon-PID", held locked, which takes
// FILE's name when the run ends: FILE itself is never opened, so it can be neither truncated
// nor followed, and of two runs with one FILE the last to end leaves its whole report there.
// Lines are written whole, one at a time, from any thread.
struct Report {
    ReportPlace Place;
    std::string TemporaryName; // In place.directory.
    std::string TemporaryPath; // As errors name it.
    UniqueFd Fd;
    std::mutex Lock;
    std::array<int64_t, outcomeCount> Counts{};
    int64_t OriginalsRemoved = 0;
    MaybeError Failure; // The first write that failed: such a report never takes FILE's name.
};

// Makes the temporary (mode 0644), exclusively and without following a link, after removing
// those of FILE's name that killed runs left (nobody holds them locked); fails with
// "open TEMPORARY: reason".
MaybeError openReport(Report& report, ReportPlace place);

// The outcome's line, newline included. A path that is not valid UTF-8 is written with each
// invalid byte as U+FFFD under "input" or "target", and exactly, in base64, under
// "input_base64" or "target_base64".
std::string reportLine(const FileOutcome& file);

// The line of an original that the clean-up removed, or failed to remove (with the error).
std::string removalLine(std::string_view input, std::string_view target, const MaybeError& removal);

// {"target": T, "status": "pruned", "source": S} for a target removed since its original is
// gone, newline included.
std::string prunedLine(std::string_view target, std::string_view source);

// {"summary": {...}} with the count of each outcome and of the originals removed, newline included.
std::string summaryLine(const std::array<int64_t, outcomeCount>& counts, int64_t originalsRemoved);

// Counts the outcome and writes its line; fails with "write TEMPORARY: reason".
MaybeError reportOutcome(Report& report, const FileOutcome& file);

// Writes the line of a removal by the clean-up, which a reader takes over the file's earlier one.
MaybeError reportRemoval(Report& report, std::string_view input, std::string_view target, const MaybeError& removal);

// Counts a pruned target and writes its line; fails with "write TEMPORARY: reason".
MaybeError reportPruned(Report& report, std::string_view target, std::string_view source);

// Writes the summary line and gives the temporary FILE's name, replacing what FILE was. After a
// failed write it removes the temporary instead and returns that failure.
MaybeError finishReport(Report& report);
