#pragma once

#include <string>

// The first word of the next line on fd between white space (Unicode's too), read a character
// at a time so the rest of the line stays unread; empty on an empty line, at end of input, on
// a read error or at an interrupt.
std::string readAnswer(int fd);
