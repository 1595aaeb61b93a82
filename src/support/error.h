#pragma once

#include <optional>
#include <string>

// A failure's message. Operations return std::optional<Error>: empty means success.
struct Error {
    std::string text;
};

using MaybeError = std::optional<Error>;
