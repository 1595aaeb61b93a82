#pragma once

#include <string>
#include <vector>

#include "support/error.h"

// Runs the program at path (argv[0] = arguments[0]) with the standard streams on the null
// device, in this process's group, environment and directory, and waits for it. A caught
// interrupt is sent on to it; it is killed if it has not ended 5 s later or at the next one.
// Errors: "fork/exec PATH: reason", "exit status N", "signal: DESCRIPTION[ (core dumped)]".
MaybeError runProgram(const std::string& path, const std::vector<std::string>& arguments);

// How a process that did not exit 0 ended, from waitpid's status; empty for exit status 0.
MaybeError describeExit(int waitStatus);
