#pragma once

#include <string>

#include "support/error.h"

// Puts the cover of the audio file at inputPath (media/picture.h), if it has one, into the Ogg
// Opus stream at streamPath: the stream is rewritten into a hidden new file beside it, checked
// whole, and only then given streamPath's name; on any failure that file is removed and
// streamPath stays as it was. Call it on the encoder's whole output before that takes the
// target's name. Errors read "output STREAM: cannot embed the cover: REASON".
MaybeError embedCover(const std::string& inputPath, const std::string& streamPath);
