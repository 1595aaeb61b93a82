#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Length of the valid UTF-8 sequence at the start of text, or 0 if there is none (overlongs,
// surrogates and code points beyond U+10FFFF are not valid).
size_t validSequenceLength(std::string_view text);

// Whether all of text is valid UTF-8.
bool isValidUtf8(std::string_view text);

// The code point of a sequence that validSequenceLength accepted whole.
char32_t decodeSequence(std::string_view sequence);

// Appends the code point in UTF-8.
void appendUtf8(std::string& out, char32_t code);

// UTF-16 text (tags in ID3 and ASF) in UTF-8, up to a NUL or the end; a surrogate without its
// partner becomes U+FFFD, and a last odd byte is dropped.
std::string utf16ToUtf8(const uint8_t* data, size_t size, bool bigEndian);

// How many bytes a sequence beginning with lead claims by its high bits, valid or not: 1 for
// ASCII and for a byte that begins none.
size_t announcedLength(unsigned char lead);

// Whether byte can continue a sequence (10xxxxxx).
bool isContinuationByte(unsigned char byte);
