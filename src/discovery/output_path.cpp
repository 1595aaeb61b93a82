/*
 * Works out where the output for an input path goes. The settings are first reduced to a naming
 * record, which the other functions only read. The file name is made first, with its extension
 * replaced unless the file is copied, and is then joined to the folder that the record calls for.
 */
#include "discovery/output_path.h"

#include "cli/config.h"
#include "cli/target_format.h"
#include "discovery/audio_file.h"
#include "support/path_rules.h"

TargetNaming targetNaming(const Config& config)
{
    return {config.OutputDir, std::string(formatLook(targetFormatOf(config.Format)).Extension), config.KeepTree,
            rootPrefix(config.InputDir), copyExtensions(config.CopyExtensions)};
}

bool targetsInOneFolder(const TargetNaming& naming)
{
    return naming.OutputDir != "." && !naming.KeepTree;
}

bool isCopy(std::string_view inputPath, const TargetNaming& naming)
{
    return !naming.Copied.empty() && isCopiedExtension(extensionOf(inputPath), naming.Copied);
}

std::string getOutputPath(std::string_view inputPath, const TargetNaming& naming)
{
    std::string_view base = lastElement(inputPath);
    std::string name(base);
    if (!isCopy(inputPath, naming)) {
        // The extension is the tail of the base name, so cutting its length leaves the stem: with
        // ".ogg" as the new extension, "a.b.flac" becomes "a.b" and then "a.b.ogg".
        name.resize(base.size() - extensionOf(inputPath).size());
        name += naming.Extension;
    }
    if (naming.OutputDir == ".") {
        // The input's directory as written: joining cleans it as the directory part would.
        return joinPath(inputPath.substr(0, inputPath.size() - base.size()), name);
    }
    if (naming.KeepTree) {
        std::string_view below = pathBelowInput(inputPath, naming.InputPrefix);
        // Cutting the base name off below leaves the folders with their closing slash: "A/01.flac"
        // gives "A/", and a file at the top gives nothing.
        return joinPath(naming.OutputDir, std::string(below.substr(0, below.size() - base.size())) + name);
    }
    return joinPath(naming.OutputDir, name);
}
