#pragma once

#include <mutex>

#include "discovery/source_path.h"
#include "encoder/find_program.h"
#include "encoder/temporary.h"
#include "media/picture.h"

// What the conversions of one run share, made afresh for each run: a later run in the same
// process looks for the encoder, resolves directories and reads covers anew, as any of them may
// have changed meanwhile.
struct RunContext {
    // The encoder may go or move while a long batch runs: a failed start looks for it once more.
    ProgramLookup Encoder{"ffmpeg"};
    // An album's directories are resolved once for the records, not once a file.
    std::mutex SourcesLock;
    PathResolver Sources;
    CoverCache Covers;
    RunTemporaries Temporaries;
};
