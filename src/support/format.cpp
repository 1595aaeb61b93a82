/*
 * Turns numbers, durations and lists into text for messages, each function building its own string
 * and keeping no state.
 */
#include "support/format.h"

#include <cstdio>

std::string formatFixed(double value, int digits)
{
    // The largest double has 309 digits before the point. With sign, point and closing null, that
    // leaves room for 88 decimals.
    char buffer[400]; // Room for the largest double written out in full.
    int length = std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return std::string(buffer, static_cast<size_t>(length));
}

std::string formatDuration(uint64_t seconds)
{
    uint64_t hours = seconds / 3600;
    uint64_t minutes = seconds / 60 % 60;
    uint64_t secs = seconds % 60;
    std::string text;
    if (hours > 0) {
        text += std::to_string(hours) + "h";
    }
    // Minutes appear even at zero once there are hours: 7205 seconds give 2, 0 and 5, so "2h0m5s".
    if (hours > 0 || minutes > 0) {
        text += std::to_string(minutes) + "m";
    }
    return text + std::to_string(secs) + "s";
}

std::string formatErrorList(const std::vector<Error>& errors)
{
    std::string text = "[";
    for (size_t i = 0; i < errors.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += errors[i].Text;
    }
    return text + "]";
}

std::string formatLines(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text.append(line).append("\n");
    }
    return text;
}
