#include "discovery/output_path.h"

#include "cli/config.h"
#include "discovery/path_rules.h"

namespace {

// The input's path below the input directory. An input directory that is itself the file
// leaves only the file's name.
std::string_view pathBelowInput(std::string_view inputPath, std::string_view inputPrefix)
{
    if (inputPath.size() > inputPrefix.size() && inputPath.starts_with(inputPrefix)) {
        return inputPath.substr(inputPrefix.size());
    }
    return lastElement(inputPath);
}

} // namespace

TargetNaming targetNaming(const Config& config)
{
    return {config.OutputDir, config.Format == "ogg" ? ".ogg" : ".opus", config.KeepTree, rootPrefix(config.InputDir)};
}

std::string getOutputPath(std::string_view inputPath, const TargetNaming& naming)
{
    std::string_view base = lastElement(inputPath);
    std::string name(base.substr(0, base.size() - extensionOf(inputPath).size()));
    name += naming.Extension;
    if (naming.OutputDir == ".") {
        // The input's directory as written: joining cleans it as the directory part would.
        return joinPath(inputPath.substr(0, inputPath.size() - base.size()), name);
    }
    if (naming.KeepTree) {
        std::string_view below = pathBelowInput(inputPath, naming.InputPrefix);
        return joinPath(naming.OutputDir, std::string(below.substr(0, below.size() - base.size())) + name);
    }
    return joinPath(naming.OutputDir, name);
}
