/*
 * Builds the text of a run's report as JSON, one object to a line, and leaves the writing to the
 * callers, such as reportOutcome and reportRemoval. Paths pass through appendPath and other free
 * text through jsonString, so neither a newline nor a broken character in a name can split or
 * spoil a line. The functions keep no state between calls, which lets reportOutcome build its line
 * before it takes the report's lock.
 */
#include "batch/report.h"

#include <cerrno>
#include <cstdio>

#include "support/utf8.h"

namespace {

// An encoder's last words say why it failed; more would only swell the report.
constexpr size_t encoderLogLimit = 4096;

// Indexed by the value of Outcome, so the order must follow the enum. The names serve both as a
// line's "status" and as the keys of the summary.
constexpr std::string_view outcomeNames[outcomeCount] = {"converted",  "failed",      "refused",
                                                         "up to date", "interrupted", "pruned"};

// Takes ASCII bytes only: jsonString copies longer sequences itself.
void appendEscapedByte(std::string& out, unsigned char byte)
{
    switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (byte < 0x20 || byte == 0x7f) {
        char escape[7];
        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
        out += escape;
        return;
    }
    out += static_cast<char>(byte);
}

// A JSON string of text; a byte that begins no valid UTF-8 sequence becomes U+FFFD.
std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            appendEscapedByte(out, byte);
            ++i;
            continue;
        }
        size_t length = validSequenceLength(text.substr(i));
        if (length == 0) {
            appendUtf8(out, U'\uFFFD');
            // Steps over one byte only, so a valid character right after a bad byte is still kept.
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out + "\"";
}

// Three bytes become four digits, and a short last group is padded with "=": "Ma" gives the group
// 0x4D6100, whose six-bit parts 19, 22 and 4 read "TWE", then "=". Empty input gives empty text.
std::string base64(std::string_view bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        if (i + 2 < bytes.size()) {
            group |= static_cast<unsigned char>(bytes[i + 2]);
        }
        out += digits[group >> 18 & 63];
        out += digits[group >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return out;
}

// "key": "path", and "key_base64" with its bytes when the text alone would lose some.
void appendPath(std::string& line, std::string_view key, std::string_view path)
{
    line.append("\"").append(key).append("\": ").append(jsonString(path));
    // Replacement characters can make two different paths read alike; the bytes tell them apart.
    // Base64 digits need no escaping.
    if (!isValidUtf8(path)) {
        line.append(", \"").append(key).append("_base64\": \"").append(base64(path)).append("\"");
    }
}

// The log's end, begun on a whole character.
std::string_view lastOfLog(std::string_view log)
{
    if (log.size() <= encoderLogLimit) {
        return log;
    }
    log.remove_prefix(log.size() - encoderLogLimit);
    // The cut may fall inside a character, which has at most three continuation bytes (10xxxxxx).
    // A log of 5000 bytes loses its first 904, then up to three more; the bound keeps a log that
    // is not UTF-8 from being eaten away.
    for (int i = 0; i < 3 && !log.empty() && (static_cast<unsigned char>(log[0]) & 0xc0) == 0x80; ++i) {
        log.remove_prefix(1);
    }
    return log;
}

} // namespace

namespace {

// "input", "target" and "status", then "error" where there is one.
std::string lineStart(std::string_view input, std::string_view target, Outcome outcome, std::string_view error)
{
    std::string line = "{";
    appendPath(line, "input", input);
    line += ", ";
    appendPath(line, "target", target);
    line.append(", \"status\": \"").append(outcomeNames[static_cast<size_t>(outcome)]).append("\"");
    if (!error.empty()) {
        line.append(", \"error\": ").append(jsonString(error));
    }
    return line;
}

std::string_view trueOrFalse(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// Optional keys are left out rather than written empty, while "seconds" and "original_removed" are
// on every such line.
std::string reportLine(const FileOutcome& file)
{
    std::string line = lineStart(file.Input, file.Target, file.Kind, file.Error);
    if (!file.Source.empty()) {
        line += ", ";
        appendPath(line, "source", file.Source);
    }
    if (file.Kind == Outcome::Failed && !file.EncoderLog.empty()) {
        line.append(", \"encoder_log\": ").append(jsonString(lastOfLog(file.EncoderLog)));
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", file.Seconds);
    line.append(", \"seconds\": ").append(seconds);
    line.append(", \"original_removed\": ").append(trueOrFalse(file.OriginalRemoved));
    if (!file.CoverLeftOut.empty()) {
        line.append(", \"cover_left_out\": ").append(jsonString(file.CoverLeftOut));
    }
    // Tests for presence, not for zero, as 0.0 is a measurement too.
    if (file.Loudness) {
        char loudness[32];
        std::snprintf(loudness, sizeof loudness, "%.1f", *file.Loudness);
        line.append(", \"loudness\": ").append(loudness);
    }
    if (file.Moved) {
        line.append(", \"moved\": true");
    }
    return line + "}\n";
}

// Put together without lineStart, which would begin with an "input". The status must stay spelled
// as in outcomeNames, the summary's key for the same count.
std::string prunedLine(std::string_view target, std::string_view source)
{
    std::string line = "{";
    appendPath(line, "target", target);
    line.append(", \"status\": \"pruned\", ");
    appendPath(line, "source", source);
    return line + "}\n";
}

// An empty removal means success. The status stays "converted" even when the removal failed, and
// "error" then holds the removal's reason.
std::string removalLine(std::string_view input, std::string_view target, const MaybeError& removal)
{
    std::string line = lineStart(input, target, Outcome::Converted, removal ? removal->Text : "");
    return line.append(", \"original_removed\": ").append(trueOrFalse(!removal)).append("}\n");
}

std::string summaryLine(const std::array<int64_t, outcomeCount>& counts, int64_t originalsRemoved)
{
    std::string line = "{\"summary\": {";
    for (size_t i = 0; i < outcomeCount; ++i) {
        // Every outcome is listed, those with a count of zero too.
        line.append(i == 0 ? "\"" : ", \"").append(outcomeNames[i]).append("\": ");
        line += std::to_string(counts[i]);
    }
    return line + ", \"originals_removed\": " + std::to_string(originalsRemoved) + "}}\n";
}
