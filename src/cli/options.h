#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/config.h"

// One command-line option, bound to the field it fills.
struct Option {
    std::string_view Name;
    std::variant<std::string*, int64_t*, bool*, Share*, std::vector<std::string>*> Field;
    std::string_view Usage;
};

// The options of a run, bound to config's fields and to the help and version switches, in
// the order they are registered.
std::vector<Option> bindOptions(Config& config, bool& help, bool& version);
