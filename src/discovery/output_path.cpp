#include "discovery/output_path.h"

#include "discovery/path_rules.h"

std::string getOutputPath(std::string_view inputPath, const Config& config)
{
    std::string_view base = lastElement(inputPath);
    std::string name(base.substr(0, base.size() - extensionOf(inputPath).size()));
    name += config.Format == "ogg" ? ".ogg" : ".opus";
    if (config.OutputDir == ".") {
        // The input's directory as written: joining cleans it as the directory part would.
        return joinPath(inputPath.substr(0, inputPath.size() - base.size()), name);
    }
    return joinPath(config.OutputDir, name);
}

bool replacesEarlierTargets(const Config& config)
{
    return config.OutputDir == ".";
}
