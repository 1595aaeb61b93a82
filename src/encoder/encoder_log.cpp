#include "encoder/encoder_log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "support/utf8.h"

namespace {

constexpr size_t maxReason = 200;

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// Progress statistics are joined by carriage returns, so both end a line.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || isLineBreak(text[at])) {
            if (at > start) {
                lines.push_back(text.substr(start, at - start));
            }
            start = at + 1;
        }
    }
    return lines;
}

bool startsWith(std::string_view text, std::string_view head)
{
    return text.substr(0, head.size()) == head;
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// "[libopus @ 0x55d0c4a3c700] ": the part of the encoder that spoke.
size_t componentPrefixLength(std::string_view line)
{
    size_t end = line.find("] ");
    if (line[0] != '[' || end == std::string_view::npos || !contains(line.substr(0, end), " @ 0x")) {
        return 0;
    }
    return end + 2;
}

// "[Parsed_ebur128_0 @ 0x55d0c4a3c700] Summary:", which the loudness filter writes even after a
// failure.
bool isLoudnessSummary(std::string_view line)
{
    size_t prefix = componentPrefixLength(line);
    return prefix > 0 && contains(line.substr(0, prefix), "ebur128") && line.substr(prefix) == "Summary:";
}

// The banner, the stream listing, the statistics and the loudness summary: the same in a run that
// goes well. Their details are indented; the headings name a stream or a file by number.
bool isReport(std::string_view line)
{
    return line[0] == ' ' || line[0] == '\t' || startsWith(line, "ffmpeg version ") || startsWith(line, "Input #") ||
           startsWith(line, "Output #") || contains(line, "Stream #") || startsWith(line, "Stream mapping:") ||
           startsWith(line, "Press [q]") || (contains(line, "time=") && contains(line, "bitrate=")) ||
           startsWith(line, "video:") || isLoudnessSummary(line);
}

// What the encoder adds after any failure, whatever it was.
bool isWrapUp(std::string_view line)
{
    return line == "Conversion failed!" || startsWith(line, "Error closing file ");
}

// Lines that say only which step failed, not why ("t.mp3: Invalid argument" restates a cause given before).
bool isStepFailure(std::string_view line)
{
    static constexpr std::string_view steps[] = {
        "Error marking filters as finished",    "Error while filtering",       "Error initializing output stream ",
        "Nothing was written into output file", "Error while decoding stream",
    };
    return std::any_of(std::begin(steps), std::end(steps),
                       [line](std::string_view step) { return startsWith(line, step); }) ||
           line == "Invalid argument" || endsWith(line, ": Invalid argument");
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    if (from.empty()) {
        return std::string(text);
    }
    std::string result;
    for (size_t at = 0;;) {
        size_t found = text.find(from, at);
        result += text.substr(at, found - at);
        if (found == std::string_view::npos) {
            return result;
        }
        result += to;
        at = found + from.size();
    }
}

// The middle goes, not the end: the end says what is wrong, and a long path before it
// ("NAME: File name too long") would otherwise push that out. Cut on characters' first
// bytes, so no UTF-8 sequence is split.
std::string shortened(const std::string& text)
{
    static constexpr std::string_view elision = "...";
    if (text.size() <= maxReason) {
        return text;
    }
    size_t headEnd = (maxReason - elision.size()) / 2;
    while (headEnd > 0 && isContinuationByte(static_cast<unsigned char>(text[headEnd]))) {
        --headEnd;
    }
    size_t tailStart = text.size() - (maxReason - elision.size() - headEnd);
    while (tailStart < text.size() && isContinuationByte(static_cast<unsigned char>(text[tailStart]))) {
        ++tailStart;
    }
    return text.substr(0, headEnd) + std::string(elision) + text.substr(tailStart);
}

// The system's texts for its error numbers, as ffmpeg writes them ("No space left on device").
const std::vector<std::string_view>& errnoTexts()
{
    static const std::vector<std::string_view> texts = [] {
        std::vector<std::string_view> all;
        for (int number = 1; number < 134; ++number) {
            if (const char* text = strerrordesc_np(number)) {
                all.emplace_back(text);
            }
        }
        return all;
    }();
    return texts;
}

// Whether line names what went wrong: a part of the encoder speaking, the input, a stream, a codec, a format, an
// option, or the system's text for an error.
bool namesCause(std::string_view line)
{
    static constexpr std::string_view subjects[] = {"input", "stream", "codec", "format", "option", "Option"};
    const std::vector<std::string_view>& texts = errnoTexts();
    auto in = [line](std::string_view part) { return contains(line, part); };
    return componentPrefixLength(line) > 0 || std::any_of(std::begin(subjects), std::end(subjects), in) ||
           std::any_of(texts.begin(), texts.end(), in);
}

// The last line the encoder said to the point, its report and wrap-up left out. A line that only says which
// step failed gives way to the nearest line before it that names a cause. Where a part of the encoder spoke on
// the line just before the one chosen, that line is the cause and the chosen one the encoder's restatement of it
// ("[mp4 @ ...] moov atom not found" then "t.m4a: Invalid data found when processing input"). Warnings that came
// earlier are passed over.
std::string_view reasonLine(const std::vector<std::string_view>& lines)
{
    std::vector<std::string_view> said;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(said),
                 [](std::string_view line) { return !isReport(line) && !isWrapUp(line); });
    if (said.empty()) {
        return {};
    }
    auto chosen = said.end() - 1;
    if (isStepFailure(*chosen)) {
        auto cause = std::find_if(std::make_reverse_iterator(chosen), said.rend(),
                                  [](std::string_view line) { return namesCause(line) && !isStepFailure(line); });
        chosen = cause == said.rend() ? chosen : cause.base() - 1;
    }
    if (chosen != said.begin() && componentPrefixLength(*chosen) == 0 && componentPrefixLength(*(chosen - 1)) > 0) {
        return *(chosen - 1);
    }
    return *chosen;
}

} // namespace

void appendEncoderLog(EncoderLog& log, std::string_view bytes)
{
    bool cut = bytes.size() > log.Limit;
    if (cut) {
        log.Tail.clear();
        bytes = bytes.substr(bytes.size() - log.Limit);
    }
    log.Tail += bytes;
    // Trimmed only once it holds twice the limit, so each byte is moved about once.
    if (log.Tail.size() > 2 * log.Limit) {
        log.Tail.erase(0, log.Tail.size() - log.Limit);
        cut = true;
    }
    // The start of a line cut off could pass for a line of its own.
    size_t lineEnd = cut ? log.Tail.find_first_of("\n\r") : std::string::npos;
    if (lineEnd != std::string::npos) {
        log.Tail.erase(0, lineEnd + 1);
    }
}

std::string encoderReason(std::string_view log, std::string_view temporaryPath, std::string_view targetPath)
{
    std::string_view line = reasonLine(splitLines(log));
    line.remove_prefix(line.empty() ? 0 : componentPrefixLength(line));
    return shortened(replaceAll(line, temporaryPath, targetPath));
}

std::optional<double> integratedLoudness(std::string_view log)
{
    // Below the LUFS of the gate nothing was measured.
    static constexpr double absoluteGate = -70.0;
    std::vector<std::string_view> lines = splitLines(log);
    auto summary = std::find_if(lines.rbegin(), lines.rend(), isLoudnessSummary);
    for (auto line = summary.base(); summary != lines.rend() && line != lines.end(); ++line) {
        std::string_view text = line->substr(std::min(line->size(), line->find_first_not_of(' ')));
        if (!startsWith(text, "I:")) {
            continue;
        }
        text.remove_prefix(std::min(text.size(), text.find_first_not_of(' ', 2)));
        double lufs = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), lufs);
        if (error != std::errc{} || text.substr(static_cast<size_t>(end - text.data())) != " LUFS" ||
            !std::isfinite(lufs) || lufs <= absoluteGate) {
            return std::nullopt;
        }
        return lufs;
    }
    return std::nullopt;
}
