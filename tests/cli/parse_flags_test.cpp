/*
 * Checks how a command line becomes a Config, a request for help or the version, or a complaint,
 * and what the user then sees. Tables of argument lists go through parseArguments; kindOf reduces
 * each result to a short word or the complaint, and describe turns a Config into one string, so
 * that mismatches can be read in the test output. Further tests compare the usage listing and the
 * help screen with their full text. The last test calls parseFlags with an argv as main receives
 * it and checks the streams and the status.
 */
#include "cli/parse_flags.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/help.h"
#include "testing/test_helpers.h"

namespace {

using Arguments = std::vector<std::string>;

// Every field, so that a comparison shows which one went wrong.
std::string describe(const Config& config)
{
    // Both branches decay to const char*, which can be appended below because the left operand is
    // already a std::string.
    auto flag = [](bool value) { return value ? "true" : "false"; };
    // Each pattern gets its own brackets, so the number, the order and even an empty pattern stay
    // visible: {"._*", "", "-h"} becomes " Exclude=[._*][][-h]".
    std::string excluded = " Exclude=";
    for (const std::string& pattern : config.Exclude) {
        excluded += "[" + pattern + "]";
    }
    // A field added to Config must be added here too, since a field missing from this string can
    // go wrong without failing a comparison. Text stands in brackets to make empty values and
    // stray spaces visible.
    return "InputDir=[" + config.InputDir + "] OutputDir=[" + config.OutputDir +
           "] Bitrate=" + std::to_string(config.Bitrate) + " SampleRate=" + std::to_string(config.SampleRate) +
           " Channels=" + std::to_string(config.Channels) + " Recursive=" + flag(config.Recursive) +
           " DeleteOriginal=" + flag(config.DeleteOriginal) + " Threads=" + std::to_string(config.Threads) +
           " Verbose=" + flag(config.Verbose) + " DryRun=" + flag(config.DryRun) + " Format=[" + config.Format +
           "] Compression=" + std::to_string(config.Compression) + " KeepTree=" + flag(config.KeepTree) +
           " Update=" + flag(config.Update) + " Shard=" + std::to_string(config.Shard.Index) + "/" +
           std::to_string(config.Shard.Count) + " Report=[" + config.Report + "] CopyExtensions=[" +
           config.CopyExtensions + "] Gain=" + flag(config.Gain) + excluded + " Prune=" + flag(config.Prune);
}

// "Run", "Help", "Version" or "Malformed: " and the complaint.
std::string kindOf(const Result<Command>& parsed)
{
    // The error comes first because a refused line has no Command to look into.
    if (parsed.error()) {
        return "Malformed: " + parsed.error()->Text;
    }
    // Help is tested before Version, so a Command with both switches set counts as "Help", which
    // is the precedence the help table expects.
    if (parsed.value().Help) {
        return "Help";
    }
    return parsed.value().Version ? "Version" : "Run";
}

// Splits at whitespace only and knows no quoting, so it cannot yield an empty argument or one that
// contains a space. Rows that need those spell out their list.
Arguments words(const std::string& line)
{
    Arguments split;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        split.push_back(word);
    }
    return split;
}

// Used for the trace of each table row. PrintToString quotes the strings, so {"-threads", "4", ""}
// still shows its empty last argument, which joining with spaces would hide.
std::string shown(const Arguments& arguments)
{
    return testing::PrintToString(arguments);
}

// Message is the complaint alone; the test puts the "Malformed: " of kindOf in front of it.
struct MalformedCase {
    Arguments Line;
    std::string Message;
};

// Complaints name an option with one dash even if the line used two, and the name ends at the
// first "=": "-x=1=2" is about -x. Quoted values escape a tab as \t and a stray byte as \xff,
// while valid UTF-8 stays as it is. Options end at the first argument that is not one, so "a b" is
// reported before the -bogus behind it. The demands of -copy and -prune are checked against the
// final values: a later -keep-tree=false or "-output ." still causes the complaint.
const MalformedCase malformedCases[] = {
    {{"-colour"}, "flag provided but not defined: -colour"},
    {{"--colour=red"}, "flag provided but not defined: -colour"},
    {{"-Verbose"}, "flag provided but not defined: -Verbose"},
    {{"-dry_run"}, "flag provided but not defined: -dry_run"},
    {{"-verbose", "-x=1=2"}, "flag provided but not defined: -x"},

    {{"---verbose"}, "bad flag syntax: ---verbose"},
    {{"-=verbose"}, "bad flag syntax: -=verbose"},
    {{"--=x"}, "bad flag syntax: --=x"},
    {{"-threads", "4", "---"}, "bad flag syntax: ---"},

    {{"-threads"}, "flag needs an argument: -threads"},
    {{"-verbose", "--input"}, "flag needs an argument: -input"},

    {{"-threads="}, "invalid value \"\" for flag -threads: parse error"},
    {{"-threads", "eight"}, "invalid value \"eight\" for flag -threads: parse error"},
    {{"--bitrate", " 96"}, "invalid value \" 96\" for flag -bitrate: parse error"},
    {{"-channels=1\t"}, "invalid value \"1\\t\" for flag -channels: parse error"},
    {{"-samplerate=99999999999999999999x"},
     "invalid value \"99999999999999999999x\" for flag -samplerate: parse error"},
    {{"-compression=1__99999999999999999999"},
     "invalid value \"1__99999999999999999999\" for flag -compression: parse error"},
    {{"--bitrate=99999999999999999999"},
     "invalid value \"99999999999999999999\" for flag -bitrate: value out of range"},
    {{"-threads", "-9223372036854775809"},
     "invalid value \"-9223372036854775809\" for flag -threads: value out of range"},

    {{"-verbose=yes"}, "invalid boolean value \"yes\" for -verbose: parse error"},
    {{"-delete="}, "invalid boolean value \"\" for -delete: parse error"},
    {{"--h=TRue"}, "invalid boolean value \"TRue\" for -h: parse error"},
    {{"-recursive=\xff"}, "invalid boolean value \"\\xff\" for -recursive: parse error"},

    // The first fault ends parsing, and a fault wins over the help switch wherever it stands.
    {{"-bogus", "-threads=x"}, "flag provided but not defined: -bogus"},
    {{"-threads=x", "-bogus"}, "invalid value \"x\" for flag -threads: parse error"},
    {{"-h", "-bogus"}, "flag provided but not defined: -bogus"},
    {{"-bogus", "-h"}, "flag provided but not defined: -bogus"},
    {{"-help", "-threads"}, "flag needs an argument: -threads"},

    // Whatever the options leave over is a fault, also after "--", and the help switch does
    // not win over it.
    {{"-delete", "/home/u/Music"}, "unexpected argument: /home/u/Music"},
    {{"-recursive", "false", "-dry-run"}, "unexpected argument: false"},
    {{"-delete", "false", "-verbose"}, "unexpected argument: false"},
    {{"-", "-verbose"}, "unexpected argument: -"},
    {{"--", "-verbose", "-bogus"}, "unexpected argument: -verbose"},
    {{"-delete", "--", "--"}, "unexpected argument: --"},
    {{"song.mp3", "-h"}, "unexpected argument: song.mp3"},
    {{"-h", "--", "-bogus"}, "unexpected argument: -bogus"},
    {{"-verbose", "a b", "-bogus", "-threads"}, "unexpected argument: a b"},
    {{"-threads", "4", ""}, "unexpected argument: "},

    // A share is K/N in decimal digits with 1 <= K <= N, nothing else.
    {{"-shard", "0/3"}, "invalid value \"0/3\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard=4/3"}, "invalid value \"4/3\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard=1/0"}, "invalid value \"1/0\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard="}, "invalid value \"\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard", "3"}, "invalid value \"3\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard", "/3"}, "invalid value \"/3\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard", "1/"}, "invalid value \"1/\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard", "1/3/3"}, "invalid value \"1/3/3\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard", "+1/3"}, "invalid value \"+1/3\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard", "-1/3"}, "invalid value \"-1/3\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard", " 1/3"}, "invalid value \" 1/3\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard", "1 /3"}, "invalid value \"1 /3\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard", "0x1/3"}, "invalid value \"0x1/3\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard", "1_0/30"}, "invalid value \"1_0/30\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard", "1/4294967296"}, "invalid value \"1/4294967296\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard", "1/\xd9\xa3"}, "invalid value \"1/\xd9\xa3\" for flag -shard: want K/N with 1 <= K <= N"},
    {{"-shard"}, "flag needs an argument: -shard"},
    {{"-version=no"}, "invalid boolean value \"no\" for -version: parse error"},
    {{"-version", "-bogus"}, "flag provided but not defined: -bogus"},
    {{"-version", "extra"}, "unexpected argument: extra"},

    // A copy keeps its name, so it needs a tree of its own, and the complaint wins over -h.
    {{"-copy", "mp3"}, "-copy needs -keep-tree"},
    {{"-keep-tree", "-copy=opus", "-keep-tree=false"}, "-copy needs -keep-tree"},
    {{"-copy", "mp3", "-h"}, "-copy needs -keep-tree"},
    {{"-copy"}, "flag needs an argument: -copy"},
    {{"-gain=loud"}, "invalid boolean value \"loud\" for -gain: parse error"},
    // Beside the inputs there is no folder of targets to prune, whatever else the line asks.
    {{"-prune"}, "-prune needs an -output directory"},
    {{"-output", "out", "-prune", "-output", "."}, "-prune needs an -output directory"},
    {{"-prune", "-h"}, "-prune needs an -output directory"},
    {{"-prune", "-output="}, "-prune needs an -output directory"},
};

// A line that is wrongly accepted yields "Run", "Help" or "Version", which cannot equal a text
// starting with "Malformed: ", so the kind it was taken for appears in the failure.
TEST(ParseArguments, ReportsEachKindOfMalformedLine)
{
    for (const MalformedCase& c : malformedCases) {
        SCOPED_TRACE(shown(c.Line));
        EXPECT_EQ(kindOf(parseArguments(c.Line)), "Malformed: " + c.Message);
    }
}

// Change edits a default Config, so a row names just the fields it expects to differ, and the
// comparison also proves that the others were left alone. std::function lets lambdas of different
// types share one array.
struct SyntaxCase {
    Arguments Line;
    std::function<void(Config&)> Change; // From the defaults to the expected Config.
};

// An option that takes a value consumes the next argument unless "=" is present, so "-format --"
// stores "--" and does not end the options. With "=", the value is everything after the first one:
// "-output=a=b" gives "a=b". For -copy, a final empty value cancels the earlier "opus", so that
// row needs no -keep-tree.
const SyntaxCase syntaxCases[] = {
    {{}, [](Config&) {}},
    {{"-threads", "8"}, [](Config& c) { c.Threads = 8; }},
    {{"--threads", "8"}, [](Config& c) { c.Threads = 8; }},
    {{"-threads=8"}, [](Config& c) { c.Threads = 8; }},
    {{"--threads=8"}, [](Config& c) { c.Threads = 8; }},
    {{"-threads=0x_10"}, [](Config& c) { c.Threads = 16; }},
    {{"-bitrate", "-5"}, [](Config& c) { c.Bitrate = -5; }},

    // Every option reaches its own field.
    {words("-input in -output out -bitrate 96 -samplerate 24000 -channels 1 -recursive=0 -delete -threads 0 "
           "-verbose -dry-run -format ogg -compression 10 -keep-tree -update -shard 2/8 -report r.jsonl "
           "-copy opus,MP3 -gain -exclude ._* "
           "-prune"),
     [](Config& c) {
         // This row moves each field away from its default, for example Bitrate from 144 to 96 and
         // Threads from 4 to 0, so an option whose value is dropped shows up. A new option belongs
         // in both the line above and this list.
         c.InputDir = "in";
         c.OutputDir = "out";
         c.Bitrate = 96;
         c.SampleRate = 24000;
         c.Channels = 1;
         // The only boolean here that starts out true, so it has to be switched off to show a
         // change. The line writes "-recursive=0" because a separate "0" would be left over as an
         // unexpected argument.
         c.Recursive = false;
         c.DeleteOriginal = true;
         // Zero is stored as given. Like the -5 for -bitrate above, it shows that these
         // well-formed numbers pass parsing without a check on whether they make sense.
         c.Threads = 0;
         c.Verbose = true;
         c.DryRun = true;
         c.Format = "ogg";
         c.Compression = 10;
         c.KeepTree = true;
         c.Update = true;
         // Index comes first, then Count, in the order of K/N. The index counts from 1, so 2/8
         // stays {2, 8}.
         c.Shard = {2, 8};
         c.Report = "r.jsonl";
         // The list stays one string, with its comma and capitals untouched; parsing neither
         // splits it nor changes its case.
         c.CopyExtensions = "opus,MP3";
         c.Prune = true;
         c.Gain = true;
         c.Exclude = {"._*"};
     }},
    // -exclude adds to the patterns given before it rather than replacing them.
    {{"-exclude", "._*", "--exclude=Podcasts/**", "-exclude", "", "-exclude", "-h"},
     [](Config& c) {
         // The empty string and "-h" are patterns here because each follows an -exclude that takes
         // it as its value. The line therefore counts as "Run", not "Help", and the patterns keep
         // the order in which they were given.
         c.Exclude = {"._*", "Podcasts/**", "", "-h"};
     }},
    {{"-shard=1/1"},
     [](Config& c) {
         c.Shard = {1, 1};
     }},
    {{"-shard", "3/3"},
     [](Config& c) {
         // K may equal N: the last share is inside the range, while 4/3 in the malformed table is
         // refused.
         c.Shard = {3, 3};
     }},
    {{"--shard=007/010"},
     [](Config& c) {
         // Shares are read as plain decimal, so leading zeros mean nothing and "010" is 10. The
         // integer options follow parseInteger's syntax instead, where the same text is octal and
         // gives 8.
         c.Shard = {7, 10};
     }},
    {{"-shard=9/00000000000000000000000001656"},
     [](Config& c) {
         // The size of the number decides, not the count of its digits, so a long run of leading
         // zeros must not be taken for an overflow.
         c.Shard = {9, 1656};
     }},
    {{"-shard", "4294967295/4294967295"},
     [](Config& c) {
         // The largest value accepted is 2^32 - 1; the malformed table refuses 4294967296, one
         // higher. K and N both sit at the limit here, so both have to hold it.
         c.Shard = {4294967295u, 4294967295u};
     }},
    {{"-shard", "2/3", "-shard", "1/2"},
     [](Config& c) {
         // A later -shard replaces the pair as a whole: K and N both come from "1/2", and nothing
         // of "2/3" remains.
         c.Shard = {1, 2};
     }},
    {{"-report", "-verbose"}, [](Config& c) { c.Report = "-verbose"; }},
    {{"-prune", "-output", "./"},
     [](Config& c) {
         // The directory is stored as typed, "./", not shortened to ".", which -prune would
         // refuse.
         c.Prune = true;
         c.OutputDir = "./";
     }},
    {{"-keep-tree=false", "-update=1"}, [](Config& c) { c.Update = true; }},
    {{"-format", "OGG"}, [](Config& c) { c.Format = "OGG"; }},
    {{"-copy=", "-copy", "opus", "-copy="}, [](Config&) {}},

    // Without "=" the next argument is the value, whatever it looks like.
    {{"-input", "-verbose"}, [](Config& c) { c.InputDir = "-verbose"; }},
    {{"-format", "--"}, [](Config& c) { c.Format = "--"; }},
    {{"-output", "", "-delete"},
     [](Config& c) {
         // An empty argument is a real value and replaces the default ".". It uses up just that
         // one argument, so -delete after it is still read as an option.
         c.OutputDir = "";
         c.DeleteOriginal = true;
     }},
    {{"-output="}, [](Config& c) { c.OutputDir = ""; }},
    {{"-output=a=b"}, [](Config& c) { c.OutputDir = "a=b"; }},
    {{"--input=-x"}, [](Config& c) { c.InputDir = "-x"; }},

    // A boolean takes a value only after "=".
    {{"-recursive=false"}, [](Config& c) { c.Recursive = false; }},
    {{"--dry-run"}, [](Config& c) { c.DryRun = true; }},

    // A "--" that ends the line ends the options.
    {{"--"}, [](Config&) {}},
    {{"-delete", "--"}, [](Config& c) { c.DeleteOriginal = true; }},

    // The last value wins.
    {{"-threads", "2", "-threads=3"}, [](Config& c) { c.Threads = 3; }},
    {{"-verbose", "-verbose=false"}, [](Config&) {}},
    {{"-input", "a", "--input", "b/c"}, [](Config& c) { c.InputDir = "b/c"; }},
};

TEST(ParseArguments, FillsConfigFromTheSyntax)
{
    for (const SyntaxCase& c : syntaxCases) {
        SCOPED_TRACE(shown(c.Line));
        // A fresh Config for each row keeps the changes of one case out of the next.
        Config expected;
        c.Change(expected);
        Result<Command> parsed = parseArguments(c.Line);
        // Checked ahead of the settings so that a refused line reports its complaint, and a line
        // taken for help or version is noticed even if its settings match.
        EXPECT_EQ(kindOf(parsed), "Run");
        // Comparing the two descriptions needs no operator== on Config and prints all the fields
        // side by side on a mismatch.
        EXPECT_EQ(describe(parsed.value().Settings), describe(expected));
    }
}

TEST(ParseArguments, AcceptsExactlyTheBooleanWords)
{
    // Six spellings mean true: the digit, one letter in either case, and the word in lower case,
    // in capitals or with just a first capital. Their counterparts for false follow below.
    for (std::string word : {"1", "t", "T", "TRUE", "true", "True"}) {
        SCOPED_TRACE(word);
        Result<Command> parsed = parseArguments({"-verbose=" + word});
        EXPECT_EQ(kindOf(parsed), "Run");
        EXPECT_TRUE(parsed.value().Settings.Verbose);
    }
    for (std::string word : {"0", "f", "F", "FALSE", "false", "False"}) {
        SCOPED_TRACE(word);
        // Recursive is true by default and Verbose is switched on first, so both have to be turned
        // off by the word under test. Without that start, Verbose would be false even if its word
        // were ignored.
        Result<Command> parsed = parseArguments({"-verbose", "-recursive=" + word, "-verbose=" + word});
        EXPECT_EQ(kindOf(parsed), "Run");
        EXPECT_FALSE(parsed.value().Settings.Recursive);
        EXPECT_FALSE(parsed.value().Settings.Verbose);
    }
    // These look like booleans but are refused: other words, irregular capitals as in "tRUE",
    // numbers other than a single 0 or 1, and accepted words with a space, since values are not
    // trimmed.
    for (std::string word : {"yes", "no", "on", "off", "tRUE", "fAlse", "2", "00", " true", "true "}) {
        SCOPED_TRACE(word);
        EXPECT_TRUE(parseArguments({"-delete=" + word}).error());
    }
}

// Kind is the word kindOf returns for a line that parses; no row in this table expects a
// complaint.
struct HelpCase {
    Arguments Line;
    std::string Kind;
};

// -h and -help set one shared switch and the last of them decides: "-h=false -help" asks for help,
// while "-help -h=false" runs. After an option that wants a value, "-h" or "-version" is merely
// that value, as in "-input -h".
const HelpCase helpCases[] = {
    {{"-h"}, "Help"},
    {{"-help"}, "Help"},
    {{"--help"}, "Help"},
    {{"-h=true"}, "Help"},
    {{"-threads", "8", "-h"}, "Help"},
    {{"-h", "--"}, "Help"},
    {{"-h=false", "-help"}, "Help"},
    {{"-help=false"}, "Run"},
    {{"-help", "-h=false"}, "Run"},
    {{"-input", "-h"}, "Run"},

    // The version is shown after the whole line has parsed, and the help wins over it.
    {{"-version"}, "Version"},
    {{"-version", "-threads", "8"}, "Version"},
    {{"--version=true", "-shard=1/2"}, "Version"},
    {{"-version", "-h"}, "Help"},
    {{"-help", "-version"}, "Help"},
    {{"-version", "-version=false"}, "Run"},
    {{"-report", "-version"}, "Run"},
};

TEST(ParseArguments, HelpSwitchHasTwoNamesAndWinsOverTheVersion)
{
    for (const HelpCase& c : helpCases) {
        SCOPED_TRACE(shown(c.Line));
        EXPECT_EQ(kindOf(parseArguments(c.Line)), c.Kind);
    }
}

// The order compares names byte by byte, so -h comes before -help. The options are listed in full,
// so adding, renaming or rewording one means changing this text as well.
TEST(UsageListing, ListsOptionsByteWiseWithNonZeroDefaults)
{
    // The description goes on a new line after four spaces and a tab, except for -h, whose
    // one-letter name without a value type leaves room on the same line. A default is shown only
    // if it is not zero, false or empty: -compression has none, -recursive shows "true", and text
    // defaults stand in quotes.
    const std::string expected = "Usage of ./bin/kalvon:\n"
                                 "  -bitrate int\n"
                                 "    \tTarget bitrate in kbps (VBR mode) (default 144)\n"
                                 "  -channels int\n"
                                 "    \tNumber of channels (1=mono, 2=stereo) (default 2)\n"
                                 "  -compression int\n"
                                 "    \tCompression level (0=fastest, 10=slowest)\n"
                                 "  -copy string\n"
                                 "    \tCopy files with these extensions as they are (e.g. opus,mp3)\n"
                                 "  -delete\n"
                                 "    \tDelete original files after conversion\n"
                                 "  -dry-run\n"
                                 "    \tShow what would be converted without actually converting\n"
                                 "  -exclude string\n"
                                 "    \tLeave out paths that match this pattern (repeatable)\n"
                                 "  -format string\n"
                                 "    \tOutput format (opus, ogg) (default \"opus\")\n"
                                 "  -gain\n"
                                 "    \tMeasure each file's loudness and write R128_TRACK_GAIN\n"
                                 "  -h\tShow help message\n"
                                 "  -help\n"
                                 "    \tShow help message\n"
                                 "  -input string\n"
                                 "    \tInput directory to scan for audio files (default \".\")\n"
                                 "  -keep-tree\n"
                                 "    \tKeep the input's subdirectories under the output directory\n"
                                 "  -output string\n"
                                 "    \tOutput directory for converted files (default \".\")\n"
                                 "  -prune\n"
                                 "    \tRemove targets whose original is gone\n"
                                 "  -recursive\n"
                                 "    \tScan subdirectories recursively (default true)\n"
                                 "  -report string\n"
                                 "    \tWrite one JSON line per file to this file\n"
                                 "  -samplerate int\n"
                                 "    \tSample rate for output (default 48000)\n"
                                 "  -shard string\n"
                                 "    \tConvert only share K of N of the files (K/N)\n"
                                 "  -threads int\n"
                                 "    \tNumber of concurrent conversion threads (default 4)\n"
                                 "  -update\n"
                                 "    \tSkip files whose target is up to date\n"
                                 "  -verbose\n"
                                 "    \tEnable verbose output\n"
                                 "  -version\n"
                                 "    \tShow the version and exit\n";
    EXPECT_EQ(usageListing("./bin/kalvon"), expected);
    // "Usage of a b:\n" is 14 bytes long, so this compares exactly the first line and shows that a
    // program name with a space is neither quoted nor cut.
    EXPECT_EQ(usageListing("a b").substr(0, 14), "Usage of a b:\n");
}

// Unlike the usage listing, this screen puts -input first, spells out defaults such as false, 0
// and none, and joins -help and -h in one entry. A changed option or default has to be updated in
// both expected texts.
TEST(HelpScreen, ShowsTheOptionsFormatsAndExamples)
{
    const char* lines[] = {
        "kalvon - Audio to Opus Converter",
        "",
        "USAGE:",
        "  kalvon [OPTIONS]",
        "",
        "OPTIONS:",
        "  -input string",
        "        Input directory to scan for audio files (default: \".\")",
        "  -output string",
        "        Output directory for converted files (default: \".\")",
        "  -bitrate int",
        "        Target bitrate in kbps, VBR mode (default: 144)",
        "  -samplerate int",
        "        Sample rate for output (default: 48000)",
        "  -channels int",
        "        Number of channels 1=mono, 2=stereo (default: 2)",
        "  -recursive",
        "        Scan subdirectories recursively (default: true)",
        "  -delete",
        "        Delete original files after conversion (default: false)",
        "  -threads int",
        "        Number of concurrent conversion threads (default: 4)",
        "  -verbose",
        "        Enable verbose output (default: false)",
        "  -dry-run",
        "        Show what would be converted without actually converting (default: false)",
        "  -format string",
        "        Output format: opus, ogg (default: \"opus\")",
        "  -compression int",
        "        Compression level 0=fastest, 10=slowest (default: 0)",
        "  -keep-tree",
        "        Keep the input's subdirectories under -output (default: false)",
        "  -update",
        "        Skip files whose own target is whole and made from the file as it is (default: false)",
        "  -shard string",
        "        Convert only share K of N of the files, e.g. 2/8 (default: all)",
        "  -report string",
        "        Write one JSON line per file to this file (default: none)",
        "  -exclude string",
        "        Leave out paths that match this pattern; repeatable (default: none)",
        "  -copy string",
        "        Copy files with these extensions as they are, e.g. opus,mp3 (default: none)",
        "  -gain",
        "        Measure each file's loudness and write R128_TRACK_GAIN (default: false)",
        "  -prune",
        "        Remove targets in -output whose original is gone (default: false)",
        "  -version",
        "        Show the version and exit",
        "  -help, -h",
        "        Show this help message",
        "",
        "SUPPORTED FORMATS:",
        "  Input: MP3, WAV, FLAC, OGG, M4A, AAC, WMA",
        "  Output: Opus, OGG",
        "",
        "EXAMPLES:",
        "  kalvon                                    # Convert all audio files in current directory",
        "  kalvon -input ./music -output ./converted # Convert files from ./music to ./converted",
        "  kalvon -bitrate 192 -compression 10       # High quality, slow compression",
        "  kalvon -dry-run                           # Preview what would be converted",
        "  kalvon -threads 8 -delete                 # Fast conversion with 8 threads, delete originals",
    };
    std::string expected;
    for (const char* line : lines) {
        // Every line gets a newline, the last one too, so the expected screen ends with a line
        // break.
        expected += std::string(line) + "\n";
    }
    // Wrapped in std::string so that the contents are compared and a mismatch prints the text.
    EXPECT_EQ(std::string(helpScreen), expected);

    // The constant and the printed output are checked separately: showHelp must write the screen
    // to standard output with nothing before or after it.
    EXPECT_EQ(capturedStdout(showHelp), expected);
}

TEST(ParseFlags, SkipsProgramPathAndGivesMainTheStatusForHelpOrFault)
{
    // Writable arrays, because argv has type char** and a string literal may not be bound to a
    // plain char*.
    char program[] = "kalvon";
    char threads[] = "-threads=8";
    char help[] = "-h";
    char bogus[] = "-bogus";

    // Laid out like the argv of main: the program name first and a null pointer last, which the
    // count passed to parseFlags leaves out. Two arguments therefore mean the name and one option.
    char* runLine[] = {program, threads, nullptr};
    Flags run = parseFlags(2, runLine);
    // ASSERT stops the test here if there is no Config, because the next line dereferences it.
    ASSERT_TRUE(run.Run.has_value());
    EXPECT_EQ(run.Run->Threads, 8);
    char* onlyProgram[] = {program, nullptr};
    Flags defaults = parseFlags(1, onlyProgram);
    ASSERT_TRUE(defaults.Run.has_value());
    // The program name alone must give an untouched Config; were argv[0] parsed too, "kalvon"
    // would be refused as an unexpected argument.
    EXPECT_EQ(describe(*defaults.Run), describe(Config{}));

    char* helpLine[] = {program, threads, help, nullptr};
    // Declared outside the lambda so that the result is still there after the capture has ended.
    Flags shown;
    EXPECT_EQ(capturedStdout([&] { shown = parseFlags(3, helpLine); }), std::string(helpScreen));
    EXPECT_FALSE(shown.Run.has_value());
    // Help that was asked for counts as success, so the status is 0 although there is no Config to
    // run with.
    EXPECT_EQ(shown.Status, 0);

    // The help switch comes first on purpose: the unknown option after it must still win, so no
    // help screen may appear.
    char* faultLine[] = {program, help, bogus, nullptr};
    Flags refused;
    std::string complaint;
    // The inner capture takes standard error and the outer one standard output, so a single call
    // shows what went to each stream.
    std::string out = capturedStdout([&] { complaint = capturedStderr([&] { refused = parseFlags(3, faultLine); }); });
    EXPECT_EQ(out, "");
    // The complaint has a line of its own and the usage listing follows, headed by the program
    // name from argv[0].
    EXPECT_EQ(complaint, "flag provided but not defined: -bogus\n" + usageListing("kalvon"));
    EXPECT_FALSE(refused.Run.has_value());
    // Status 2 tells a refused line from a help request, which also leaves Run empty but gives 0.
    EXPECT_EQ(refused.Status, 2);
}

} // namespace
