#pragma once

#include <cstdlib>
#include <optional>
#include <utility>

#include "support/error.h"

// What an operation that gives something back returns: the value, or the failure that kept it
// from being made. The value is there only when there is no error.
template <typename T> class Result {
public:
    Result(T value) : held(std::move(value)) {}
    Result(Error failure) : failure(std::move(failure)) {}

    const MaybeError& error() const { return failure; }

    T& value() { return *checked(); }
    const T& value() const { return *checked(); }

private:
    std::optional<T> held;
    MaybeError failure;

    // Reading a value that was never made is a fault of the caller's, not a failure to report.
    const std::optional<T>& checked() const
    {
        if (!held) {
            std::abort();
        }
        return held;
    }
    std::optional<T>& checked()
    {
        if (!held) {
            std::abort();
        }
        return held;
    }
};
