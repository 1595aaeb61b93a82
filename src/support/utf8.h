#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Length of the valid UTF-8 sequence at the start of text, or 0 if there is none (overlongs,
// surrogates and code points beyond U+10FFFF are not valid).
size_t validSequenceLength(std::string_view text);

// The code point of a sequence that validSequenceLength accepted whole.
char32_t decodeSequence(std::string_view sequence);

// Appends the code point in UTF-8.
void appendUtf8(std::string& out, char32_t code);
