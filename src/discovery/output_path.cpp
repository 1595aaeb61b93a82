#include "discovery/output_path.h"

#include "discovery/path_rules.h"

std::string getOutputPath(std::string_view inputPath, const Config& config)
{
    std::string_view base = lastElement(inputPath);
    std::string name(base.substr(0, base.size() - extensionOf(inputPath).size()));
    name += config.Format == "ogg" ? ".ogg" : ".opus";
    if (config.OutputDir == ".") {
        return joinPath(directoryPart(inputPath), name);
    }
    return joinPath(config.OutputDir, name);
}
