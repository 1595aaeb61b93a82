#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/config.h"

// What a command line asks for: a run, the help screen, or a complaint.
struct FlagsOutcome {
    enum class Kind { Run, Help, Malformed };
    Kind kind = Kind::Run;
    Config config;
    std::string message; // The one-line complaint when Malformed.
};

// Parses the arguments that follow the program path.
FlagsOutcome parseArguments(const std::vector<std::string>& arguments);

// "Usage of PROGRAM:" and one entry per option, in byte-wise order of the names.
std::string usageListing(std::string_view programPath);

// The run's Config; shows the help screen and exits 0, or complains and exits 2.
Config parseFlags(int argc, char** argv);
