#pragma once

#include <algorithm>
#include <iterator>
#include <span>

// An inclusive range of code points, for the generated tables of Unicode properties.
struct CodeRange {
    char32_t First;
    char32_t Last;
};

// Whether code lies in one of the ranges, which are sorted and do not overlap.
inline bool inRanges(std::span<const CodeRange> ranges, char32_t code)
{
    auto after = std::upper_bound(ranges.begin(), ranges.end(), code,
                                  [](char32_t c, const CodeRange& range) { return c < range.First; });
    return after != ranges.begin() && code <= std::prev(after)->Last;
}
