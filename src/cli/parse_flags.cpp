/*
 * Turns the command line into a Config, or into a status to end with. parseFlags passes the words
 * to parseArguments, which binds the fields of a fresh Command, finds each option by name and
 * stores its value through the bound pointer; rules that involve several options are checked after
 * the last word. A complaint travels back as an Error and is printed in parseFlags, followed by
 * usageListing, which binds a Config of its own to show the defaults.
 */
#include "cli/parse_flags.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "cli/help.h"
#include "cli/integer_syntax.h"
#include "cli/options.h"
#include "support/output.h"
#include "support/quote.h"

namespace {

// Just these spellings count: "yes" or "tRUE" gives nothing, which parseArguments reports as a
// parse error.
std::optional<bool> parseBoolean(std::string_view text)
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

Result<Command> malformed(std::string message)
{
    return Error{std::move(message)};
}

// The result points into options and is valid only while that vector stays unchanged.
const Option* findOption(const std::vector<Option>& options, std::string_view name)
{
    auto found =
        std::find_if(options.begin(), options.end(), [&](const Option& option) { return option.Name == name; });
    return found == options.end() ? nullptr : &*found;
}

std::optional<uint32_t> parseDecimal(std::string_view digits)
{
    uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars takes no sign for an unsigned type and stops at the first character that is no
    // digit, so "+1" fails and "2x" is caught by the end test. 4294967296 fails as out of range.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// "K/N" in decimal digits, 1 <= K <= N.
std::optional<Share> parseShare(std::string_view text)
{
    // The first slash splits: "1/2/3" leaves "2/3" as the count, which parseDecimal refuses.
    size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<uint32_t> index = parseDecimal(text.substr(0, slash));
    std::optional<uint32_t> count = parseDecimal(text.substr(slash + 1));
    // These bounds rule out a count of 0 as well: 0/0 fails on the index being below 1, 1/0 on its
    // being above the count.
    if (!index || !count || *index < 1 || *index > *count) {
        return std::nullopt;
    }
    return Share{*index, *count, true};
}

// Stores a value given to a text or integer option; fails with the complaint when it does not fit.
MaybeError setValue(const Option& option, std::string_view name, const std::string& value)
{
    if (auto* text = std::get_if<std::string*>(&option.Field)) {
        **text = value;
        return std::nullopt;
    }
    if (auto* list = std::get_if<std::vector<std::string>*>(&option.Field)) {
        (*list)->push_back(value); // Repeatable: each value adds to the earlier ones.
        return std::nullopt;
    }
    if (auto* share = std::get_if<Share*>(&option.Field)) {
        std::optional<Share> parsed = parseShare(value);
        if (!parsed) {
            return Error{"invalid value " + quote(value) + " for flag -" + std::string(name) +
                         ": want K/N with 1 <= K <= N"};
        }
        **share = *parsed;
        return std::nullopt;
    }
    // Only an int64_t can be left here, since parseArguments handles the bool switches itself;
    // otherwise the std::get below would throw.
    Result<int64_t> parsed = parseInteger(value);
    if (parsed.error()) {
        return Error{"invalid value " + quote(value) + " for flag -" + std::string(name) + ": " + parsed.error()->Text};
    }
    *std::get<int64_t*>(option.Field) = parsed.value();
    return std::nullopt;
}

} // namespace

Result<Command> parseArguments(const std::vector<std::string>& arguments)
{
    Command command;
    // The options point into command, which therefore has to stay in place until the loop has
    // filled it.
    std::vector<Option> options = bindOptions(command.Settings, command.Help, command.Version);
    size_t next = 0;
    while (next < arguments.size()) {
        const std::string& argument = arguments[next];
        // An empty word, a lone "-", a word without a dash and "--" all end the options. Only "--"
        // is stepped over after the loop; the others are then refused as unexpected.
        if (argument.size() < 2 || argument[0] != '-' || argument == "--") {
            break;
        }
        ++next;
        // One dash or two mean the same. "---x" leaves "-x" and "-=x" leaves "=x", both refused
        // next.
        std::string_view name = std::string_view(argument).substr(argument[1] == '-' ? 2 : 1);
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            return malformed("bad flag syntax: " + argument);
        }
        std::optional<std::string> value;
        // The first = splits, so -exclude=a=b gives the pattern a=b. The value is copied out
        // before name is cut down to the part in front.
        if (size_t equals = name.find('='); equals != std::string_view::npos) {
            value = std::string(name.substr(equals + 1));
            name = name.substr(0, equals);
        }
        const Option* option = findOption(options, name);
        if (option == nullptr) {
            return malformed("flag provided but not defined: -" + std::string(name));
        }
        if (auto* flag = std::get_if<bool*>(&option->Field)) {
            // A switch takes a value only after =. In "-verbose false" the switch is turned on and
            // the word false ends the options, to be refused as unexpected.
            std::optional<bool> parsed = value ? parseBoolean(*value) : true;
            if (!parsed) {
                return malformed("invalid boolean value " + quote(*value) + " for -" + std::string(name) +
                                 ": parse error");
            }
            **flag = *parsed;
            continue;
        }
        if (!value) {
            if (next == arguments.size()) {
                return malformed("flag needs an argument: -" + std::string(name));
            }
            // The next word is taken whatever it looks like: "-output -verbose" names a directory
            // "-verbose".
            value = arguments[next++];
        }
        if (MaybeError complaint = setValue(*option, name, *value)) {
            return *complaint;
        }
    }
    if (next < arguments.size() && arguments[next] == "--") {
        ++next;
    }
    // A word the options left over would otherwise be ignored: "-delete ~/Music" would
    // convert, and delete, the current directory.
    if (next < arguments.size()) {
        return malformed("unexpected argument: " + arguments[next]);
    }
    // A copy keeps its own name: beside its original it would be the original.
    if (!command.Settings.CopyExtensions.empty() && !command.Settings.KeepTree) {
        return malformed("-copy needs -keep-tree");
    }
    // Beside the inputs there is no folder of targets alone to look through; an empty one names
    // no folder at all.
    if (command.Settings.Prune && (command.Settings.OutputDir == "." || command.Settings.OutputDir.empty())) {
        return malformed("-prune needs an -output directory");
    }
    return command;
}

std::string usageListing(std::string_view programPath)
{
    Config defaults;
    bool help = false;
    bool version = false;
    std::vector<Option> options = bindOptions(defaults, help, version);
    // Sorting moves the rows, not the variables they point to, so each keeps its own default.
    std::sort(options.begin(), options.end(), [](const Option& a, const Option& b) { return a.Name < b.Name; });
    std::string listing = "Usage of " + std::string(programPath) + ":\n";
    for (const Option& option : options) {
        // Two spaces, the dash and one letter make the four characters tested for below; a type
        // word such as " int" makes an entry longer.
        std::string entry = "  -" + std::string(option.Name);
        std::string shownDefault;
        if (auto* text = std::get_if<std::string*>(&option.Field)) {
            entry += " string";
            shownDefault = (*text)->empty() ? "" : quote(**text);
        } else if (std::holds_alternative<Share*>(option.Field) ||
                   std::holds_alternative<std::vector<std::string>*>(option.Field)) {
            entry += " string"; // Their defaults, every file and no pattern, are written as no value at all.
        } else if (auto* number = std::get_if<int64_t*>(&option.Field)) {
            entry += " int";
            // Zero, like an empty text or a switch that is off, is listed without a default:
            // bitrate shows 144, compression nothing.
            shownDefault = **number == 0 ? "" : std::to_string(**number);
        } else {
            shownDefault = *std::get<bool*>(option.Field) ? "true" : "";
        }
        // A one-letter switch keeps its usage on the same line.
        entry += entry.size() <= 4 ? "\t" : "\n    \t";
        entry += option.Usage;
        if (!shownDefault.empty()) {
            entry += " (default " + shownDefault + ")";
        }
        listing += entry + "\n";
    }
    return listing;
}

Flags parseFlags(int argc, char** argv)
{
    // Skips the program path, and nothing when argc is 0 and there is none to skip.
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    Result<Command> parsed = parseArguments(arguments);
    if (parsed.error()) {
        writeStderr(parsed.error()->Text + "\n");
        writeStderr(usageListing(argc > 0 ? argv[0] : ""));
        return {std::nullopt, 2};
    }
    // Reached only by a well-formed line: -help beside an unknown option still ends with status 2.
    // Help wins over the version when both are given.
    if (parsed.value().Help) {
        showHelp();
        return {std::nullopt, 0};
    }
    if (parsed.value().Version) {
        // KALVON_VERSION must be a macro for a string literal, as it is joined to its neighbours
        // at compile time.
        writeStdout("kalvon " KALVON_VERSION "\n");
        return {std::nullopt, 0};
    }
    return {parsed.value().Settings, 0};
}
