#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/config.h"
#include "support/result.h"

// What a well-formed command line asks for: a run with its Config, the help screen or the
// version.
struct Command {
    Config Settings;
    bool Help = false;
    bool Version = false;
};

// Parses the arguments that follow the program path; a malformed line fails with its
// one-line complaint.
Result<Command> parseArguments(const std::vector<std::string>& arguments);

// "Usage of PROGRAM:" and one entry per option, in byte-wise order of the names.
std::string usageListing(std::string_view programPath);

// What the command line asks of main: a run with its Config, or to end at once with a status.
struct Flags {
    std::optional<Config> Run;
    int Status = 0; // When there is no run: 0 after the help screen or the version, 2 after a complaint.
};

// Shows the help screen or the version, or writes the complaint and the usage listing, where the
// command line asks for no run.
Flags parseFlags(int argc, char** argv);
