#pragma once

#include "support/error.h"

// What an operation that gives something back returns: the value, or the failure that kept it
// from being made.
template <typename T> struct Result {
    T value{}; // Of no use when error is set.
    MaybeError error;
};
