#pragma once

// Shared by the fuzz targets: turning raw input into texts and failing loudly.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// The fuzzer's bytes as a text.
inline std::string_view asText(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// NUL separates the pieces, as it separates the arguments a process receives.
inline std::vector<std::string> splitOnNul(std::string_view text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t nul = text.find('\0'); nul != std::string_view::npos; nul = text.find('\0', start)) {
        pieces.emplace_back(text.substr(start, nul - start));
        start = nul + 1;
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

// A broken property aborts, so the fuzzer keeps the input that broke it.
inline void require(bool holds, const char* property)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}
