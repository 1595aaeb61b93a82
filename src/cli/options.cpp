/*
 * Ties each option's name and usage text to the variable it fills, in one table that serves both
 * parsing and the usage listing. The pointer type in a row decides how its value is read: a bool
 * is a switch, an int64_t takes an integer, a Share takes K/N and a vector gathers repeated
 * values.
 */
#include "cli/options.h"

// The rows point into the caller's variables, so these must outlive the table and stay where they
// are while it is used. What they hold before parsing is what the listing shows as defaults. The
// names help and h fill the same variable.
std::vector<Option> bindOptions(Config& config, bool& help, bool& version)
{
    return {
        {"input", &config.InputDir, "Input directory to scan for audio files"},
        {"output", &config.OutputDir, "Output directory for converted files"},
        {"bitrate", &config.Bitrate, "Target bitrate in kbps (VBR mode)"},
        {"samplerate", &config.SampleRate, "Sample rate for output"},
        {"channels", &config.Channels, "Number of channels (1=mono, 2=stereo)"},
        {"recursive", &config.Recursive, "Scan subdirectories recursively"},
        {"delete", &config.DeleteOriginal, "Delete original files after conversion"},
        {"threads", &config.Threads, "Number of concurrent conversion threads"},
        {"verbose", &config.Verbose, "Enable verbose output"},
        {"dry-run", &config.DryRun, "Show what would be converted without actually converting"},
        {"format", &config.Format, "Output format (opus, ogg)"},
        {"compression", &config.Compression, "Compression level (0=fastest, 10=slowest)"},
        {"keep-tree", &config.KeepTree, "Keep the input's subdirectories under the output directory"},
        {"update", &config.Update, "Skip files whose target is up to date"},
        {"shard", &config.Shard, "Convert only share K of N of the files (K/N)"},
        {"report", &config.Report, "Write one JSON line per file to this file"},
        {"exclude", &config.Exclude, "Leave out paths that match this pattern (repeatable)"},
        {"copy", &config.CopyExtensions, "Copy files with these extensions as they are (e.g. opus,mp3)"},
        {"gain", &config.Gain, "Measure each file's loudness and write R128_TRACK_GAIN"},
        {"prune", &config.Prune, "Remove targets whose original is gone"},
        {"version", &version, "Show the version and exit"},
        {"help", &help, "Show help message"},
        {"h", &help, "Show help message"},
    };
}
