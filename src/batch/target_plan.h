#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/config.h"
#include "discovery/audio_file.h"
#include "discovery/target_key.h"
#include "support/error.h"

// What the batch will do with one file: encode it into its target, or refuse. Kept small,
// since a library may hold a million files; the target is named again when it is needed.
struct PlannedConversion {
    enum class Refusal : uint8_t {
        None,
        OverwritesInput,
        SharesTarget,
        InputNotRegular,
        TargetNotRegular,
        OtherInputsTarget, // The target that stands there is another file's, which exists.
        OnlyCopy,          // The target that stands there is the only copy of a file kalvon removed.
        NotMadeFromInput,  // Under an output directory, a file that records no source.
        OverwritesLeftOut
    };
    Refusal Refused = Refusal::None;
    bool InShare = true;   // Of the files this run takes (see Config::Shard); the rest are planned alike.
    bool UpToDate = false; // With Update: its target is whole and current, so it is not converted.
    bool Replaces = false; // What stands at its target may be replaced (see planTargets).
    uint32_t Other = 0;    // The file of the list whose input or target is in the way (unlisted: none).
};

// The other of a refusal whose other file is not in the list: it is named from the record.
constexpr uint32_t unlisted = UINT32_MAX;

// Claims targets in list order by the file they reach, so that no encoder writes over an input
// of the list or over a target that another file claimed first: through another spelling, a
// symbolic link (also one to a file still to be made), a hard link, or on a file system that
// folds case. Nor over a file that -exclude left out of the list (leftOut, its paths).
std::vector<PlannedConversion> planTargets(const std::vector<AudioFile>& files, const Config& config,
                                           CaseFoldProbe foldsCase, const std::vector<std::string>& leftOut = {});
std::vector<PlannedConversion> planTargets(const std::vector<AudioFile>& files, const Config& config,
                                           const std::vector<std::string>& leftOut = {});

// A file already at a target's path is judged by whom it belongs to (see examineTarget), in
// every layout: this input's earlier target is replaced, or with Update skipped when current;
// another existing file's target is refused, and so is the only copy of a file kalvon removed;
// the target of a file someone else removed is replaced; a file that records no source is
// replaced beside its input, and refused under an output directory unless Update finds it
// current. Among files that claim one target, the one it belongs to keeps the claim, else
// the first. A copy as it is is judged as before targets kept a record (see isCopyCurrent).
// Also refused: an input that is not a regular file once links are followed, and a target
// path that holds anything but a regular file.

// The refusal's text, "target T would overwrite input I", "target T is also the target of I",
// "I is not a regular file", "target T is not a regular file", "target T is the only copy of
// I", "target T already exists and was not made from I" or "target T would overwrite a file
// that -exclude leaves out"; none when the file goes to the encoder.
MaybeError refusalText(const PlannedConversion& planned, const std::string& target,
                       const std::vector<AudioFile>& files);

// The other input a refusal names as the target's: as the list holds it, else its path from
// the working directory as the target records it; nothing for other refusals.
std::optional<std::string> refusalSource(const PlannedConversion& planned, const std::string& target,
                                         const std::vector<AudioFile>& files);
