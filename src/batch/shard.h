#pragma once

#include <cstdint>
#include <string_view>

#include "cli/config.h"

// 64-bit FNV-1a of the bytes: fixed by its definition, so the same on every machine and build.
uint64_t pathHash(std::string_view path);

// Whether the file at relativePath (its path below -input, see pathBelowInput) belongs to the
// share: its hash mod Count, plus 1, is Index. Only the file's own path counts, so files added
// elsewhere move no file to another share, and every host that mounts the library elsewhere
// agrees.
bool inShare(std::string_view relativePath, Share share);
