#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

// Takes what the program writes on its standard error, piece by piece as it arrives.
using OutputSink = std::function<void(std::string_view)>;

// Runs the program at path (argv[0] = arguments[0]) with standard input and output on the null
// device and standard error into errors, in this process's group, environment and directory,
// and waits for it. It is killed should this process die first. A caught interrupt sends it
// SIGTERM; it is killed if it has not ended 5 s later or at the next one.
// Errors: "fork/exec PATH: reason", "exit status N", "signal: DESCRIPTION[ (core dumped)]".
struct ProgramEnd {
    MaybeError Error;
    bool Started = false; // Whether the program was exec'd; without it, the error is why not.
};
ProgramEnd runProgram(const std::string& path, const std::vector<std::string>& arguments, const OutputSink& errors);
