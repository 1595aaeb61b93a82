#pragma once

#include <string>

#include "encoder/temporary.h"
#include "support/error.h"

// Puts the cover of the audio file at inputPath (media/picture.h), if it has one, into the
// encoder's whole output: the stream is rewritten into a second temporary of the target,
// checked whole, and that then stands in for the first, which goes. On a failure the first
// stays as it was. Why a picture found was left out (too large, not JPEG or PNG) goes to
// leftOut. Errors read "output TARGET: cannot embed the cover: REASON".
MaybeError embedCover(const std::string& inputPath, Temporary& stream, const std::string& target, std::string& leftOut);
