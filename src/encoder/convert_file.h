#pragma once

#include <optional>
#include <string>

#include "encoder/encoder_settings.h"
#include "encoder/run_context.h"
#include "encoder/temporary.h"
#include "media/audio_duration.h"
#include "support/error.h"
#include "support/file_identity.h"

// How one conversion ended.
struct TargetResult {
    MaybeError Error;               // When interrupted: why its temporary could not be removed, if it could not.
    bool Interrupted = false;       // Cut short by a signal: its temporary is gone, the target untouched.
    FileIdentity Input;             // The input as it was converted.
    FileIdentity Target;            // The target as it was checked, under its own name.
    std::string EncoderLog;         // The last of what the encoder said.
    std::string CoverLeftOut;       // Why a picture found for the target was not embedded.
    std::optional<double> Loudness; // With Gain: the integrated loudness measured, in LUFS; none for silence.
};

// How a target made takes its name: replacing a file standing there only when Replace is set,
// and on disk first when Durable asks (its original goes right after).
struct Publishing {
    bool Replace = false;
    bool Durable = false;
};

// Runs ffmpeg, looked up anew on PATH, to encode inputPath into a temporary beside targetPath,
// checks that it is whole, as long as inputHeader.Length (the length the input's header states,
// if it states one) and that the input did not change meanwhile, records its source in its
// comments (see writeTargetComments, told what inputHeader found the input begins with) and only
// then gives it the target's name, replacing what stands
// there only when publishing says so or that records this same source (another run's target of
// this input). What the run's conversions share comes from context. Encoder failures read
// "ffmpeg conversion failed: REASON".
TargetResult convertFile(const std::string& inputPath, const std::string& targetPath, const EncoderSettings& settings,
                         Publishing publishing, const HeaderLook& inputHeader, RunContext& context);

// The identity of the regular file at inputPath: nothing may block on a FIFO or a device. Errors
// read "stat IN: reason" or "IN is not a regular file".
Result<FileIdentity> regularInput(const std::string& inputPath);

// The start of every target's making: the identity of the regular file at inputPath into input
// (see regularInput), then a temporary beside the target (see createTemporary).
Result<Temporary> beginTarget(const std::string& inputPath, const std::string& targetPath, RunTemporaries& temporaries,
                              FileIdentity& input);

// The end of a target's making: without an error so far, and unless an interrupt came, the
// temporary takes the target's name (see publishTemporary) and conversion.target its identity
// there; otherwise the temporary goes.
void settleTemporary(TargetResult& conversion, Temporary& temporary, const std::string& targetPath,
                     const MayReplace& mayReplace, bool durable);

// A target made from the same file under another name, as it was judged.
struct EarlierTarget {
    std::string Path;
    uint64_t Fingerprint; // Of its identity (support/file_identity.h).
    int64_t SourceSize;   // What its record says of the file it was made from.
    int64_t SourceModifiedNs;
};

// The same target made without the encoder, from an earlier target of the same file under
// another name (the file moved or renamed): its stream copied with the record of its source made
// anew for inputPath, then checked and published as an encoded one is. It fails when earlier is
// not the file judged, or inputPath not the file it records.
TargetResult moveTarget(const EarlierTarget& earlier, const std::string& inputPath, const std::string& targetPath,
                        const EncoderSettings& settings, Publishing publishing,
                        const std::optional<HeaderLength>& inputLength, RunContext& context);
