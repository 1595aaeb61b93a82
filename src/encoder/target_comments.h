#pragma once

#include <optional>
#include <string>

#include "encoder/temporary.h"
#include "media/source_record.h"
#include "support/error.h"

// Rewrites the comment header of the encoder's whole output, in its temporary: the record of its
// source first, then the comments the encoder wrote with their ReplayGain made R128 (a measured
// loudness giving the track gain, see convertGains), then the cover of the audio file at
// inputPath (media/picture.h) if it has one; the result is checked whole. Why a picture found
// was left out (too large, not JPEG or PNG) goes to leftOut. Errors read "output TARGET: cannot
// write its comments: REASON".
MaybeError writeTargetComments(const std::string& inputPath, const Temporary& stream, const std::string& target,
                               const SourceRecord& record, std::optional<double> loudness, std::string& leftOut);

// The stream of an earlier target of the same audio, open at earlierFd, copied into the
// temporary with record in place of the record it had; every other comment, a cover included,
// is kept. The copy is the caller's to check. Errors read "output TARGET: cannot copy EARLIER:
// REASON".
MaybeError copyTargetWithRecord(int earlierFd, const std::string& earlier, const Temporary& stream,
                                const std::string& target, const SourceRecord& record);
