#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One share of a run spread over several: the files whose share number is Index, of Count.
// The default, 1 of 1, is every file; Given tells a -shard 1/1 from no -shard at all.
struct Share {
    uint32_t Index = 1;
    uint32_t Count = 1;
    bool Given = false;
};

// The run's settings, filled once from the command line and read-only afterwards.
struct Config {
    std::string InputDir = ".";
    std::string OutputDir = ".";
    int64_t Bitrate = 144;
    int64_t SampleRate = 48000;
    int64_t Channels = 2;
    bool Recursive = true;
    bool DeleteOriginal = false;
    int64_t Threads = 4;
    bool Verbose = false;
    bool DryRun = false;
    std::string Format = "opus";
    int64_t Compression = 0;
    bool KeepTree = false;
    bool Update = false;
    Share Shard;
    std::string Report; // Empty: no report.
    // Shell patterns, each given by its own -exclude.
    std::vector<std::string> Exclude;
    // A comma list, as given: files with these extensions are copied as they are.
    std::string CopyExtensions;
    bool Gain = false;
    bool Prune = false;
};
