#pragma once

#include <cstdint>
#include <string>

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
};
