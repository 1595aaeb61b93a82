#pragma once

#include <optional>
#include <string>

// A failure's message. Operations return std::optional<Error>: empty means success.
struct Error {
    std::string Text;
};

using MaybeError = std::optional<Error>;
