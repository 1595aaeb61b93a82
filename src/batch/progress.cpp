#include "batch/progress.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/display_width.h"
#include "support/format.h"
#include "support/path_rules.h"

uint64_t etaSeconds(const ProgressCounts& counts, int64_t elapsedNanoseconds)
{
    if (counts.Completed < 1) {
        return 0;
    }
    double remaining = static_cast<double>(counts.Total - counts.Completed - counts.Failed);
    double eta = static_cast<double>(elapsedNanoseconds) / static_cast<double>(counts.Completed) * remaining;
    // Converting a double beyond the range is undefined; no real estimate comes near it.
    double largest = static_cast<double>(std::numeric_limits<int64_t>::max() / 2);
    auto nanoseconds = static_cast<uint64_t>(std::trunc(std::clamp(eta, 0.0, largest)));
    return (nanoseconds + 500'000'000) / 1'000'000'000; // An exact half second rounds up.
}

namespace {

// The line without its carriage return and padding.
std::string progressText(const ProgressCounts& counts, int64_t elapsedNanoseconds, std::string_view path)
{
    int64_t done = counts.Completed + counts.Failed;
    double percent = static_cast<double>(done) / static_cast<double>(counts.Total) * 100;
    std::string name(lastElement(path));
    if (name.size() > 40) {
        name = name.substr(0, 37) + "...";
    }
    std::string text = "[";
    return text += std::to_string(done) + "/" + std::to_string(counts.Total) + "] " + formatFixed(percent, 1) +
                   "% | OK: " + std::to_string(counts.Completed) + " | Fail: " + std::to_string(counts.Failed) +
                   " | ETA: " + formatDuration(etaSeconds(counts, elapsedNanoseconds)) + " | " + name;
}

} // namespace

std::string progressLine(const ProgressCounts& counts, int64_t elapsedNanoseconds, std::string_view path)
{
    std::string line = "\r";
    return line.append(progressText(counts, elapsedNanoseconds, path)).append(10, ' ');
}

std::string progressLineFitted(const ProgressCounts& counts, int64_t elapsedNanoseconds, std::string_view path,
                               size_t columns)
{
    std::string text = progressText(counts, elapsedNanoseconds, path);
    size_t room = columns > 0 ? columns - 1 : 0;
    // Blanks over the whole row, rather than over the columns the last line seemed to take:
    // terminals differ in what a byte of no valid character takes.
    std::string line = "\r";
    line.append(room, ' ').append("\r").append(text, 0, fitColumns(text, room).Bytes);
    return line;
}
