#pragma once

#include <optional>
#include <string>

#include "encoder/target_check.h"
#include "encoder/temporary.h"
#include "media/container.h"
#include "media/picture.h"
#include "media/source_record.h"
#include "support/error.h"
#include "support/result.h"

// What the rewrite of a target's comments found and how it ended.
struct WrittenComments {
    Result<TargetStream> Stream; // The encoder's output as checkTarget judges it, read once for both.
    MaybeError Error;            // "output TARGET: cannot write its comments: REASON"
};

// Rewrites the comment header of the encoder's whole output, in its temporary, and checks that
// output as it goes: the record of its source first, then the comments the encoder wrote with
// their ReplayGain made R128 (a measured loudness giving the track gain, see convertGains), then
// the cover of the audio file at inputPath (media/picture.h, looked for through covers, told what
// inputStart the look at its header found) if it has one. What it writes is not read back. Why a
// picture found was left out (too large, not JPEG or PNG) goes to leftOut.
WrittenComments writeTargetComments(const std::string& inputPath, Container inputStart, const Temporary& stream,
                                    const std::string& target, const SourceRecord& record,
                                    std::optional<double> loudness, CoverCache& covers, std::string& leftOut);

// The stream of an earlier target of the same audio, open at earlierFd, copied into the
// temporary with record in place of the record it had; every other comment, a cover included,
// is kept. The copy is the caller's to check. Errors read "output TARGET: cannot copy EARLIER:
// REASON".
MaybeError copyTargetWithRecord(int earlierFd, const std::string& earlier, const Temporary& stream,
                                const std::string& target, const SourceRecord& record);
