#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/error.h"

// Writes all size bytes at offset, going on after a short write; errors read "write NAME: reason".
MaybeError writeFullyAt(int fd, uint64_t offset, const void* data, size_t size, const std::string& name);
