#pragma once

#include <cstdint>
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
        TargetExists,
        OverwritesLeftOut
    };
    Refusal refusal = Refusal::None;
    bool inShare = true;   // Of the files this run takes (see Config::Shard); the rest are planned alike.
    bool upToDate = false; // With Update: its target is whole and current, so it is not converted.
    uint32_t other = 0;    // The file of the list whose input or target is in the way.
};

// Claims targets in list order by the file they reach, so that no encoder writes over an input
// of the list or over a target that another file claimed first: through another spelling, a
// symbolic link (also one to a file still to be made), a hard link, or on a file system that
// folds case. Nor over a file that -exclude left out of the list (leftOut, its paths).
std::vector<PlannedConversion> planTargets(const std::vector<AudioFile>& files, const Config& config,
                                           CaseFoldProbe foldsCase, const std::vector<std::string>& leftOut = {});
std::vector<PlannedConversion> planTargets(const std::vector<AudioFile>& files, const Config& config,
                                           const std::vector<std::string>& leftOut = {});

// With Update, a file of the share whose target exists is checked (see isUpToDate, and
// isCopyCurrent for a copy): one that is up to date keeps its claim and is neither converted
// nor refused.
// Also refused: an input that is not a regular file once links are followed, a target path that
// holds anything but a regular file, and, where targets are not replaced (a flat output
// directory), a target that exists already.

// The refusal's text, "target T would overwrite input I", "target T is also the target of I",
// "I is not a regular file", "target T is not a regular file", "target T already exists" or
// "target T would overwrite a file that -exclude leaves out";
// none when the file goes to the encoder.
MaybeError refusalText(const PlannedConversion& planned, const std::string& target,
                       const std::vector<AudioFile>& files);
