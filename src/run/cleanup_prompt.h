#pragma once

#include <string>
#include <vector>

#include "cli/config.h"
#include "discovery/audio_file.h"

// The first word of the next line on fd between white space (Unicode's too), read a character
// at a time so the rest of the line stays unread; empty on an empty line, at end of input, on
// a read error or at an interrupt.
std::string readAnswer(int fd);

// Asks whether to remove the originals and removes them all on "y", each only once its target
// is on stable storage. An interrupt caught while it waits for the answer removes nothing; one
// caught while it removes stops the removing.
void promptCleanup(const std::vector<AudioFile>& files, const Config& config);
