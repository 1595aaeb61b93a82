#pragma once

#include <string>

#include "batch/target_owner.h"
#include "discovery/audio_file.h"

// What the plan learns of a regular file that stands at a target's path: whom it belongs to,
// and with update whether it need not be made again.
struct ExistingTarget {
    Owner OwnedBy = Owner::Unrecorded; // Unrecorded too for what is no regular file or cannot be read.
    std::string Other;                 // Of OtherInput, OnlyCopy and Orphan: the source it names, resolved.
    bool UpToDate = false;
};

// Judges the file at target against file (see OwnerJudge) and, with update, whether it is
// current. This input's earlier target is current when its record's size, time and settings
// equal the input's now and this run's settings; a file that records nothing (made before
// targets kept a record) when it was modified no earlier than the input. Either must be a
// whole Opus stream at both ends and, where the input's header states or suggests its length,
// as long (exactly or loosely, as a conversion is checked). Only the file's two ends are read
// (64 KiB each at most, the record among the first), so a re-run over a converted library
// costs about what a dry run does.
ExistingTarget examineTarget(const AudioFile& file, const std::string& target, const std::string& settings, bool update,
                             OwnerJudge& judge);

// Whether target is a regular file of file's size and modification time, as a copy of it is made.
bool isCopyCurrent(const AudioFile& file, const std::string& target);

// Whom the file at a copy's target belongs to (see OwnerJudge; other as there). A copy records
// what its original records, bytes as they are: a file that records what the input records is
// its earlier copy, and one that records nothing is taken for one (Unrecorded both).
Owner copyTargetOwner(const AudioFile& file, const std::string& target, OwnerJudge& judge, std::string& other);
