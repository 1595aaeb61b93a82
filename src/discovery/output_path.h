#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Config;

// What naming a target reads, made once per run from its Config.
struct TargetNaming {
    std::string OutputDir;   // Exactly "." puts each target beside its input.
    std::string Extension;   // ".ogg" or ".opus".
    bool KeepTree = false;   // With an OutputDir other than ".", keep the path below the input.
    std::string InputPrefix; // What the scan's paths begin with: the input cleaned, and a "/".
    // The extensions of files copied as they are (see copyExtensions).
    std::vector<std::string> Copied;
};

TargetNaming targetNaming(const Config& config);

// Whether every target goes straight into OutputDir, one folder for them all.
bool targetsInOneFolder(const TargetNaming& naming);

// Whether inputPath is copied as it is rather than encoded.
bool isCopy(std::string_view inputPath, const TargetNaming& naming);

// The file that converting inputPath writes: beside the input when OutputDir is exactly ".",
// otherwise inside OutputDir, directly or, with KeepTree, at the input's path below the input
// directory. A copy keeps the input's name and extension.
std::string getOutputPath(std::string_view inputPath, const TargetNaming& naming);
