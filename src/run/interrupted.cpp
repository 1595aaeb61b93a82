/*
 * Builds one line for standard error from a signal number and the list of unfinished conversions:
 * the signal first, then the targets, then the removals that failed. With nothing to add after the
 * signal, the colon is left out as well.
 */
#include "run/interrupted.h"

#include <cstring>

#include "support/output.h"

namespace {

std::string signalName(int signalNumber)
{
    // Null for a number without an abbreviation, such as a real-time signal, which then reads like
    // "signal 34".
    const char* abbreviation = sigabbrev_np(signalNumber);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signalNumber);
}

std::string joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

// "unfinished: a.opus, b.opus" and the text of every temporary's removal that failed, "; "
// between them. The targets themselves are as they were before the run.
std::string describeUnfinished(const std::vector<Unfinished>& unfinished)
{
    std::vector<std::string> targets;
    std::vector<std::string> outcome;
    for (const Unfinished& conversion : unfinished) {
        targets.push_back(conversion.Target);
        if (conversion.Removal) {
            outcome.push_back(conversion.Removal->Text);
        }
    }
    if (!targets.empty()) {
        // Goes in at the front because the removal errors were gathered in the same pass that
        // collected the targets.
        outcome.insert(outcome.begin(), "unfinished: " + joined(targets, ", "));
    }
    return joined(outcome, "; ");
}

} // namespace

void reportInterrupted(int signalNumber, const std::vector<Unfinished>& unfinished)
{
    std::string cleanup = describeUnfinished(unfinished);
    writeStderr("kalvon: interrupted by " + signalName(signalNumber) + (cleanup.empty() ? "" : ": " + cleanup) + "\n");
}
