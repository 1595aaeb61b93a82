// getOutputPath on arbitrary input paths, output directories and formats: the target is the
// input's name with its last extension replaced, placed beside the input for the output
// directory "." and directly inside the output directory otherwise, and always clean.

#include "discovery/output_path.h"

#include "cli/config.h"
#include "fuzz_support.h"
#include "support/path_rules.h"

namespace {

// The last element of path up to its last dot; the whole element when it has none.
std::string nameWithoutExtension(std::string_view path)
{
    std::string_view base = path.substr(path.rfind('/') + 1); // npos + 1 == 0
    size_t dot = base.rfind('.');
    return std::string(dot == std::string_view::npos ? base : base.substr(0, dot));
}

} // namespace

// Input: the input path, the output directory and the format, separated by NUL; missing ones
// keep their defaults.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> pieces = splitOnNul(asText(data, size));
    const std::string& inputPath = pieces[0];
    Config config;
    if (pieces.size() > 1) {
        config.OutputDir = pieces[1];
    }
    if (pieces.size() > 2) {
        config.Format = pieces[2];
    }

    std::string target = getOutputPath(inputPath, targetNaming(config));
    std::string extension = config.Format == "ogg" ? ".ogg" : ".opus";
    std::string targetName = nameWithoutExtension(inputPath) + extension;
    bool beside = config.OutputDir == ".";
    std::string directory = beside ? directoryPart(inputPath) : config.OutputDir;

    require(target.ends_with(extension), "the target ends in .ogg exactly for the format \"ogg\", else .opus");
    require(lastElement(target) == targetName, "the target's name is the input's with its extension replaced");
    require(target == joinPath(directory, targetName), "the target is the directory joined with the new name");
    require(cleanPath(target) == target, "the target is clean");
    require(directoryPart(target) == (beside ? directoryPart(inputPath) : cleanPath(config.OutputDir)),
            "the target lies beside the input for \".\", else directly in the output directory");
    return 0;
}
