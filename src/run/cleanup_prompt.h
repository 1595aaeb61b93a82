#pragma once

#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/report.h"
#include "discovery/audio_file.h"
#include "discovery/output_path.h"

// Asks whether to remove the originals of the files this run converted and removes them on "y",
// each only once its target is on stable storage and both are still what was converted and
// checked. An interrupt caught while it waits for the answer removes nothing; one caught while
// it removes stops the removing. Each original it tries to remove adds its line to the report,
// when there is one.
void promptCleanup(const std::vector<AudioFile>& files, const TargetNaming& naming,
                   const std::vector<KeptOriginal>& converted, Report* report);
