#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "discovery/audio_file.h"
#include "discovery/output_path.h"

// The temporaries' prefixes (see temporaryPrefix) of the targets of every file of the list, by
// the target's directory: a sweep removes only a leftover of one of them, never a user's file
// that merely looks alike. Indexed at the first question, since most runs find nothing to ask
// about. Not safe for two threads at once.
class PlannedTemporaries {
public:
    PlannedTemporaries(const std::vector<AudioFile>& files, TargetNaming naming)
        : files(files), naming(std::move(naming))
    {
    }

    bool planned(std::string_view directory, std::string_view prefix);

private:
    const std::vector<AudioFile>& files;
    TargetNaming naming;
    std::vector<std::pair<uint64_t, uint32_t>> index; // By hash of directory and prefix: the file.
    bool indexed = false;
};
