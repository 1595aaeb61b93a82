#pragma once

#include <string>

#include "discovery/audio_file.h"

// Whether target already holds a whole conversion of file that is not older than it: a regular
// file, modified no earlier than the file, that begins with a whole first page and ends with a
// whole end-of-stream page of the same Ogg stream, and, where the file's header states or
// suggests its length, is as long (exactly or loosely, as a conversion is checked). Only its two
// ends are read (64 KiB each at most), so a re-run over a converted library costs about what a
// dry run does.
bool isUpToDate(const AudioFile& file, const std::string& target);

// Whether target is a regular file of file's size and modification time, as a copy of it is made.
bool isCopyCurrent(const AudioFile& file, const std::string& target);
