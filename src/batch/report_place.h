#pragma once

#include <string>
#include <vector>

#include "batch/report.h"
#include "discovery/audio_file.h"
#include "discovery/output_path.h"
#include "support/result.h"

// Opens the directory that the report at path goes into. path is refused when what its name
// holds now is neither a regular file nor a link ("P is not a regular file"), or when renaming
// the report over it at the end could destroy a file of the run: an input under any of its
// names ("P is an input of this run") or a target, whichever share writes it and whether it is
// refused or up to date ("P is a target of this run"). A link at path is no file of the run:
// the rename replaces the link and leaves what it points to alone. Other errors read
// "open P: reason".
Result<ReportPlace> placeReport(const std::string& path, const std::vector<AudioFile>& files,
                                const TargetNaming& naming);
