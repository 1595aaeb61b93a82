// The command-line parser on arbitrary argument vectors (NUL separates the arguments): it comes to
// the same Config, help switch or complaint as a second reading of the rules; integers agree
// with a reference reading of their syntax; the usage listing is well formed for any program path.

#include "cli/integer_syntax.h"
#include "cli/parse_flags.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "fuzz_support.h"
#include "support/quote.h"

namespace {

// An option's kind decides how expectedOutcome reads it and which word checkedListingBody expects
// after its name. Text and integer options take the next argument when there is no "=", a boolean
// one does not.
enum class Kind { Text, Integer, Boolean };

// One table serves both the second reading of the command line and the check of the listing. An
// option the parser knows but the table lacks breaks a property in either place, so the two must
// change together. Name has no leading dash.
struct KnownOption {
    std::string_view Name;
    Kind Kind;
    std::string_view ShownDefault; // As the usage listing shows it; empty for a zero default.
};

// Sorted by name, as the usage listing orders them.
const KnownOption knownOptions[] = {
    {"bitrate", Kind::Integer, "144"},  {"channels", Kind::Integer, "2"},
    {"compression", Kind::Integer, ""}, {"copy", Kind::Text, ""},
    {"delete", Kind::Boolean, ""},      {"dry-run", Kind::Boolean, ""},
    {"exclude", Kind::Text, ""},        {"format", Kind::Text, "\"opus\""},
    {"gain", Kind::Boolean, ""},        {"h", Kind::Boolean, ""},
    {"help", Kind::Boolean, ""},        {"input", Kind::Text, "\".\""},
    {"keep-tree", Kind::Boolean, ""},   {"output", Kind::Text, "\".\""},
    {"prune", Kind::Boolean, ""},       {"recursive", Kind::Boolean, "true"},
    {"report", Kind::Text, ""},         {"samplerate", Kind::Integer, "48000"},
    {"shard", Kind::Text, ""},          {"threads", Kind::Integer, "4"},
    {"update", Kind::Boolean, ""},      {"verbose", Kind::Boolean, ""},
    {"version", Kind::Boolean, ""},
};

// Matches the whole name, case included. Null means an unknown option, which expectedOutcome turns
// into a complaint; any other result points into the constant table and stays valid.
const KnownOption* known(std::string_view name)
{
    for (const KnownOption& option : knownOptions) {
        if (option.Name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Value counts only while Error is null. Error is the bare cause, which checkInteger and
// expectedOutcome put at the end of the parser's longer message.
struct ReferenceInteger {
    const char* Error = nullptr;
    int64_t Value = 0;
};

// 99 lies above every base in use, so the caller's single test against the base rejects both
// foreign characters and digits too large: 'f' is 15, fine for base 16 and refused for base 10.
int digitOf(char c)
{
    // std::tolower is undefined for negative values other than EOF, and a byte above 127 can be a
    // negative char, hence the cast.
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= '0' && c <= '9' ? c - '0' : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : 99;
}

// A plain reading of the integer syntax: sign; 0x, 0o, 0b (either case) or a leading 0 for
// octal; single underscores between digits or right after the prefix; then the int64 range.
ReferenceInteger referenceInteger(std::string_view text)
{
    // Noted before the sign is cut off. Just one sign goes, so "--5" leaves "-5", whose dash then
    // fails as a digit.
    bool negative = text.starts_with('-');
    if (text.starts_with('-') || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    int base = 10;
    bool underscoreFirst = false;
    auto prefixed = [&](char letter) {
        return text.size() >= 2 && text[0] == '0' && std::tolower(static_cast<unsigned char>(text[1])) == letter;
    };
    if (prefixed('x') || prefixed('o') || prefixed('b')) {
        // The base must be picked before the prefix is removed, because prefixed looks at text as
        // it stands at the moment of the call.
        base = prefixed('x') ? 16 : prefixed('o') ? 8 : 2;
        text.remove_prefix(2);
        underscoreFirst = true;
    } else if (text.size() >= 2 && text[0] == '0') {
        // "017" is read as 15 and "08" is a parse error. A lone "0" is too short for this branch
        // and stays decimal.
        base = 8; // The 0 itself is a digit, so an underscore may follow it.
        text.remove_prefix(1);
        underscoreFirst = true;
    }
    // Underscores split the digits into groups; only the first may be empty, right after a prefix.
    std::string digits;
    size_t groupStart = 0;
    // Runs one step past the last character, so that the end of the text closes the last group
    // just as an underscore would.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '_') {
            // All characters are checked before any value is computed, so a text that is both
            // malformed and too large is a parse error, not a range error.
            if (digitOf(text[i]) >= base) {
                return {"parse error"};
            }
            digits += text[i];
            continue;
        }
        bool emptyGroup = i == groupStart;
        bool atEnd = i == text.size();
        // "0x_1f" passes: its first group is empty, follows a prefix and is not the end. "1__2",
        // "5_", "0x_", a bare "0x" and the empty text each have an empty group elsewhere or at the
        // end, and fail.
        if (emptyGroup && !(groupStart == 0 && underscoreFirst && !atEnd)) {
            return {"parse error"};
        }
        groupStart = i + 1;
    }
    using Wide = unsigned __int128; // Holds any int64 magnitude; larger ones are capped.
    Wide magnitude = 0;
    for (char c : digits) {
        // Capping at 2^64 keeps the next product far inside 128 bits however long the text is. A
        // capped value stays capped, since the base is at least 2, and remains above the limit
        // below.
        magnitude = std::min<Wide>(magnitude * base + digitOf(c), Wide{1} << 64);
    }
    // The negative side reaches one further: "-9223372036854775808" is accepted, the same digits
    // without the minus are out of range.
    Wide limit = (Wide{1} << 63) - (negative ? 0 : 1);
    if (magnitude > limit) {
        return {"value out of range"};
    }
    // The sign is applied in 128 bits because 2^63, the magnitude of the smallest int64, has no
    // positive int64 form.
    auto value = static_cast<__int128>(magnitude);
    return {nullptr, static_cast<int64_t>(negative ? -value : value)};
}

// Puts one text through parseInteger directly and then through the whole parser as the value of
// -threads, so both the number and the wrapping of its error are compared with the reference.
void checkInteger(const std::string& text)
{
    Result<int64_t> parsed = parseInteger(text);
    ReferenceInteger expected = referenceInteger(text);
    // Presence is compared first. The texts are compared only when both sides failed, so the null
    // Error of a success is never used as a string.
    bool sameError = parsed.error().has_value() == (expected.Error != nullptr) &&
                     (!parsed.error() || parsed.error()->Text == expected.Error);
    require(sameError, "parseInteger accepts and rejects like the reference, for the same cause");
    require(parsed.error() || parsed.value() == expected.Value, "parseInteger's value is the reference's");

    // The text goes in as an argument of its own, so one that starts with a dash must still be
    // taken as the value.
    Result<Command> outcome = parseArguments({"-threads", text});
    if (expected.Error == nullptr) {
        require(!outcome.error() && !outcome.value().Help && outcome.value().Settings.Threads == expected.Value,
                "an integer option takes the value of its text");
    } else {
        require(outcome.error() &&
                    outcome.error()->Text == "invalid value " + quote(text) + " for flag -threads: " + expected.Error,
                "an integer option rejects a bad text with its quoted value and cause");
    }
}

// "-name" or "--name", and the value after "=" when there is one.
struct Spelling {
    // Can be empty, as from "-=x", or still start with a dash, as from "---x"; expectedOutcome
    // calls both bad syntax.
    std::string Name;
    // Absent and empty differ: "-copy=" gives an empty value, while "-copy" takes the next
    // argument.
    std::optional<std::string> Value;
};

// The argument must start with a dash; expectedOutcome has already stopped at anything else and at
// a bare "--".
Spelling spellingOf(std::string_view argument)
{
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    // Only the first "=" splits, so "-copy=a=b" has the value "a=b".
    size_t equals = argument.find('=');
    if (equals == std::string_view::npos) {
        return {std::string(argument), std::nullopt};
    }
    return {std::string(argument.substr(0, equals)), std::string(argument.substr(equals + 1))};
}

// Just these spellings count: "tRUE" or an empty text gives no value, and the caller complains.
std::optional<bool> booleanWord(std::string_view text)
{
    for (std::string_view word : {"1", "t", "T", "TRUE", "true", "True"}) {
        if (text == word) {
            return true;
        }
    }
    for (std::string_view word : {"0", "f", "F", "FALSE", "false", "False"}) {
        if (text == word) {
            return false;
        }
    }
    return std::nullopt;
}

// Where each option's value lands, written apart from the parser's own binding.
std::string& textField(Config& config, std::string_view name)
{
    // Any name not listed lands in Format, so "shard" and "exclude", also text options, must be
    // dealt with before this is called.
    return name == "input"    ? config.InputDir
           : name == "output" ? config.OutputDir
           : name == "report" ? config.Report
           : name == "copy"   ? config.CopyExtensions
                              : config.Format;
}

// "K/N", decimal digits only (any number of them: leading zeros are decimal too), with
// 1 <= K <= N and both within 32 bits.
std::optional<Share> referenceShare(std::string_view text)
{
    auto number = [](std::string_view digits) -> std::optional<uint64_t> {
        if (digits.empty()) {
            return std::nullopt;
        }
        uint64_t value = 0;
        for (char c : digits) {
            // Tests for overflow before multiplying. After 429496729 a 5 is accepted, giving
            // 4294967295, but a 6 is not, as (4294967295 - 6) / 10 is only 429496728. The range
            // test on c comes first so that the subtraction cannot go below zero.
            if (c < '0' || c > '9' || value > (UINT32_MAX - static_cast<uint64_t>(c - '0')) / 10) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        return value;
    };
    // Splits at the first slash; in "1/2/3" the count would be "2/3", which fails on its slash.
    size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<uint64_t> index = number(text.substr(0, slash));
    std::optional<uint64_t> count = number(text.substr(slash + 1));
    if (!index || !count || *index < 1 || *index > *count) {
        return std::nullopt;
    }
    return Share{static_cast<uint32_t>(*index), static_cast<uint32_t>(*count), true};
}

int64_t& integerField(Config& config, std::string_view name)
{
    // The last branch takes every other name, so a new integer option needs its own line or it
    // would write to Compression.
    return name == "bitrate"      ? config.Bitrate
           : name == "samplerate" ? config.SampleRate
           : name == "channels"   ? config.Channels
           : name == "threads"    ? config.Threads
                                  : config.Compression;
}

// Settings starts from Config's own defaults, so an option left out must keep its default in the
// parser too. With a Complaint set, the other fields are not compared.
struct Expected {
    std::optional<std::string> Complaint;
    Config Settings;
    bool Help = false;
    bool Version = false;
};

bool& booleanField(Expected& expected, std::string_view name)
{
    // "h" and "help" share the last branch, so the later of the two decides: "-h -help=false" ends
    // with help off.
    return name == "recursive"   ? expected.Settings.Recursive
           : name == "delete"    ? expected.Settings.DeleteOriginal
           : name == "verbose"   ? expected.Settings.Verbose
           : name == "dry-run"   ? expected.Settings.DryRun
           : name == "keep-tree" ? expected.Settings.KeepTree
           : name == "update"    ? expected.Settings.Update
           : name == "gain"      ? expected.Settings.Gain
           : name == "prune"     ? expected.Settings.Prune
           : name == "version"   ? expected.Version
                                 : expected.Help;
}

// A second reading of the command-line rules: options up to the first non-option or "--",
// the last value of each kept, each complaint in its own form; any word after them (after the
// "--" itself) is unexpected.
Expected expectedOutcome(const std::vector<std::string>& arguments)
{
    Expected expected;
    // Starts from a fresh Expected, dropping the settings gathered so far.
    auto complaint = [](std::string message) {
        Expected malformed;
        malformed.Complaint = std::move(message);
        return malformed;
    };
    size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() < 2 || argument[0] != '-' || argument == "--") {
            break;
        }
        Spelling spelling = spellingOf(argument);
        if (spelling.Name.empty() || spelling.Name[0] == '-') {
            return complaint("bad flag syntax: " + argument);
        }
        const KnownOption* option = known(spelling.Name);
        if (option == nullptr) {
            return complaint("flag provided but not defined: -" + spelling.Name);
        }
        if (option->Kind == Kind::Boolean) {
            // A bare switch means true and leaves the next argument alone: in "-gain false" the
            // word "false" ends the options and is unexpected.
            std::optional<bool> value = spelling.Value ? booleanWord(*spelling.Value) : true;
            if (!value) {
                return complaint("invalid boolean value " + quote(*spelling.Value) + " for -" + spelling.Name +
                                 ": parse error");
            }
            booleanField(expected, spelling.Name) = *value;
            continue;
        }
        if (!spelling.Value) {
            if (i + 1 == arguments.size()) {
                return complaint("flag needs an argument: -" + spelling.Name);
            }
            // Takes the next argument whatever it looks like, even "--" or "-gain", and moves i
            // past it so that it is not read again as an option.
            spelling.Value = arguments[++i];
        }
        // Must come before the general text branch, which would store the value in Format.
        if (spelling.Name == "shard") {
            std::optional<Share> share = referenceShare(*spelling.Value);
            if (!share) {
                return complaint("invalid value " + quote(*spelling.Value) +
                                 " for flag -shard: want K/N with 1 <= K <= N");
            }
            expected.Settings.Shard = *share;
            continue;
        }
        if (spelling.Name == "exclude") {
            expected.Settings.Exclude.push_back(*spelling.Value); // Every pattern given counts.
            continue;
        }
        if (option->Kind == Kind::Text) {
            textField(expected.Settings, spelling.Name) = *spelling.Value;
            continue;
        }
        ReferenceInteger number = referenceInteger(*spelling.Value);
        if (number.Error != nullptr) {
            return complaint("invalid value " + quote(*spelling.Value) + " for flag -" + spelling.Name + ": " +
                             number.Error);
        }
        integerField(expected.Settings, spelling.Name) = number.Value;
    }
    if (i < arguments.size() && arguments[i] == "--") {
        ++i;
    }
    if (i < arguments.size()) {
        return complaint("unexpected argument: " + arguments[i]);
    }
    // Rules between options wait until the whole line is read, so the order of -copy and
    // -keep-tree does not matter. If this rule and the next are both broken, this complaint wins.
    if (!expected.Settings.CopyExtensions.empty() && !expected.Settings.KeepTree) {
        return complaint("-copy needs -keep-tree");
    }
    if (expected.Settings.Prune && (expected.Settings.OutputDir == "." || expected.Settings.OutputDir.empty())) {
        return complaint("-prune needs an -output directory");
    }
    return expected;
}

bool sameConfig(const Config& a, const Config& b)
{
    // Compares field by field, so a field added to Config goes unchecked until it is added here.
    return a.InputDir == b.InputDir && a.OutputDir == b.OutputDir && a.Bitrate == b.Bitrate &&
           a.SampleRate == b.SampleRate && a.Channels == b.Channels && a.Recursive == b.Recursive &&
           a.DeleteOriginal == b.DeleteOriginal && a.Threads == b.Threads && a.Verbose == b.Verbose &&
           a.DryRun == b.DryRun && a.Format == b.Format && a.Compression == b.Compression && a.KeepTree == b.KeepTree &&
           a.Update == b.Update && a.Shard.Index == b.Shard.Index && a.Shard.Count == b.Shard.Count &&
           a.Shard.Given == b.Shard.Given && a.Report == b.Report && a.Exclude == b.Exclude &&
           a.CopyExtensions == b.CopyExtensions && a.Gain == b.Gain && a.Prune == b.Prune;
}

// The listing after its first line, checked once: an entry per option in name order, the value
// word of text and integer options, the usage on the entry's line only for -h, and the
// non-zero defaults.
std::string checkedListingBody()
{
    std::string listing = usageListing("");
    const std::string_view header = "Usage of :\n";
    require(listing.starts_with(header), "the usage listing starts with its header");
    std::string body = listing.substr(header.size());
    std::string_view rest = body;
    for (const KnownOption& option : knownOptions) {
        std::string entry = "  -" + std::string(option.Name);
        entry += option.Kind == Kind::Text ? " string" : option.Kind == Kind::Integer ? " int" : "";
        entry += option.Name.size() == 1 ? "\t" : "\n    \t";
        require(rest.starts_with(entry), "each option has its entry, in byte-wise order of the names");
        // The search starts behind the entry because the entry of a longer name contains a newline
        // itself. A usage text is thereby held to one line.
        size_t end = rest.find('\n', entry.size());
        require(end != std::string_view::npos, "each entry ends with a newline");
        std::string_view usage = rest.substr(entry.size(), end - entry.size());
        std::string suffix = option.ShownDefault.empty() ? "" : " (default " + std::string(option.ShownDefault) + ")";
        // The suffix begins with a space, so adding 1 points at the bracket: for "abc (default
        // 4)", 15 - 12 + 1 is 4. Without a default the search must find nothing. Should the usage
        // be shorter than the suffix, the size test below fails first.
        size_t shownAt = suffix.empty() ? std::string_view::npos : usage.size() - suffix.size() + 1;
        require(usage.size() > suffix.size() && usage.ends_with(suffix) && usage.find("(default") == shownAt,
                "an entry shows its default, at its end, exactly when it is not the zero value");
        rest.remove_prefix(end + 1);
    }
    require(rest.empty(), "the listing holds nothing after the last entry");
    return body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // There is always at least one piece, so front and back below are valid; empty input gives a
    // single empty argument.
    std::vector<std::string> arguments = splitOnNul(asText(data, size));
    Result<Command> outcome = parseArguments(arguments);
    Expected expected = expectedOutcome(arguments);
    if (expected.Complaint) {
        require(outcome.error() && outcome.error()->Text == *expected.Complaint,
                "a malformed command line gets the complaint of its first bad argument");
    } else {
        require(!outcome.error(), "a well-formed command line gets no complaint");
        require(outcome.value().Help == expected.Help,
                "a well-formed command line asks for help exactly when the switch ends on");
        require(outcome.value().Version == expected.Version,
                "a well-formed command line asks for the version exactly when the switch ends on");
        require(sameConfig(outcome.value().Settings, expected.Settings),
                "each option's last value lands in its own field");
    }

    checkInteger(arguments.front());

    // Built on the first run and kept, as the body depends on no input; later runs only compare
    // against it.
    static const std::string listingBody = checkedListingBody();
    const std::string& programPath = arguments.back();
    require(usageListing(programPath) == "Usage of " + programPath + ":\n" + listingBody,
            "the usage listing names the program path as given and nothing else depends on it");
    return 0;
}
