#pragma once

#include <string>
#include <vector>

#include "discovery/audio_file.h"

// The first word of the next line on fd, read a byte at a time so the rest of the line stays
// unread; empty on an empty line, at end of input or on a read error.
std::string readAnswer(int fd);

// Asks whether to remove the originals and removes them all on "y".
void promptCleanup(const std::vector<AudioFile>& files);
