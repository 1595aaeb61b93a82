#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/config.h"
#include "support/result.h"

// What a well-formed command line asks for: a run with its Config, the help screen or the
// version.
struct Command {
    Config config;
    bool help = false;
    bool version = false;
};

// Parses the arguments that follow the program path; a malformed line fails with its
// one-line complaint.
Result<Command> parseArguments(const std::vector<std::string>& arguments);

// "Usage of PROGRAM:" and one entry per option, in byte-wise order of the names.
std::string usageListing(std::string_view programPath);

// The run's Config; shows the help screen or the version and exits 0, or complains and exits 2.
Config parseFlags(int argc, char** argv);
