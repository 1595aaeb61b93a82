/*
 * Parses a signed 64-bit integer in steps: parseInteger takes off the sign, splitBase picks the
 * base and drops its prefix, and wellFormed checks all the digits before they are added up. The
 * adding loop relies on that check, as it uses digitValue's result untested.
 */
#include "cli/integer_syntax.h"

#include <optional>

namespace {

std::optional<unsigned> digitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    // Setting this bit lowers an ASCII capital. Letters run up to z = 35; wellFormed refuses those
    // beyond the base.
    char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'z') {
        return static_cast<unsigned>(lower - 'a' + 10);
    }
    return std::nullopt;
}

struct Digits {
    unsigned Base = 10;
    std::string_view Text;
    bool AfterDigit = false; // A base prefix or leading 0 lets an underscore follow at once.
};

Digits splitBase(std::string_view unsignedText)
{
    // A digit must follow the prefix: a bare "0x" falls through to octal, where x is refused.
    if (unsignedText.size() >= 3 && unsignedText[0] == '0') {
        switch (unsignedText[1] | 0x20) {
        case 'b': return {2, unsignedText.substr(2), true};
        case 'o': return {8, unsignedText.substr(2), true};
        case 'x': return {16, unsignedText.substr(2), true};
        default: break;
        }
    }
    // A lone "0" leaves no digits, which wellFormed accepts and parseInteger adds up to 0.
    if (!unsignedText.empty() && unsignedText[0] == '0') {
        return {8, unsignedText.substr(1), true};
    }
    return {10, unsignedText, false};
}

bool wellFormed(const Digits& digits)
{
    bool afterDigit = digits.AfterDigit;
    bool afterUnderscore = false;
    for (char c : digits.Text) {
        if (c == '_') {
            if (!afterDigit) {
                return false;
            }
            afterDigit = false;
            afterUnderscore = true;
            continue;
        }
        std::optional<unsigned> digit = digitValue(c);
        if (!digit || *digit >= digits.Base) {
            return false;
        }
        afterDigit = true;
        afterUnderscore = false;
    }
    return !afterUnderscore;
}

} // namespace

Result<int64_t> parseInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return Error{"parse error"};
    }
    Digits digits = splitBase(text);
    // Syntax is judged on the whole text first: a flaw after an overflow is still a parse error.
    if (!wellFormed(digits)) {
        return Error{"parse error"};
    }
    // A negative number may reach 2^63, one further than a positive one.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    for (char c : digits.Text) {
        if (c == '_') {
            continue;
        }
        unsigned digit = *digitValue(c);
        // Tested before multiplying, so magnitude cannot wrap. For 9223372036854775808 the last
        // step compares 922337203685477580 with (2^63 - 1 - 8) / 10 = 922337203685477579 and
        // fails.
        if (magnitude > (limit - digit) / digits.Base) {
            return Error{"value out of range"};
        }
        magnitude = magnitude * digits.Base + digit;
    }
    // Negated while still unsigned, since 2^63 itself does not fit an int64_t.
    int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return value;
}
