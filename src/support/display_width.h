#pragma once

#include <cstddef>
#include <string_view>

// The start of a text that fits in a number of terminal columns, and how many it takes.
struct FittedText {
    size_t Bytes = 0;
    size_t Columns = 0;
};

// The longest start of text, ending at a character boundary, that takes at most columns on a
// terminal: a mark or format character takes none, a wide or fullwidth one two, a tab eight
// (at most), anything else one, and so does each byte outside a valid UTF-8 sequence.
FittedText fitColumns(std::string_view text, size_t columns);
