#include "encoder/convert_file.h"

#include <cstdlib>

#include "encoder/embed_cover.h"
#include "encoder/encoder_arguments.h"
#include "encoder/find_program.h"
#include "encoder/process.h"
#include "encoder/target_check.h"
#include "support/output.h"

namespace {

void writeDetail(const std::string& inputPath, const std::string& outputPath, const Config& config)
{
    writeStdout("Converting " + inputPath + " to " + outputPath +
                "\n"
                "  Bitrate: " +
                std::to_string(config.Bitrate) +
                " kbps (VBR)\n"
                "  Compression: " +
                std::to_string(config.Compression) +
                "\n"
                "  Sample Rate: " +
                std::to_string(config.SampleRate) +
                " Hz\n"
                "  Channels: " +
                std::to_string(config.Channels) +
                "\n"
                "  Format: " +
                config.Format + "\n");
}

MaybeError runEncoder(const std::string& inputPath, const std::string& outputPath, const Config& config)
{
    // Looked up for every file: the encoder may come or go while a long batch runs.
    Result<std::string> encoder = findProgram("ffmpeg", std::getenv("PATH"));
    if (encoder.error) {
        return encoder.error;
    }
    std::vector<std::string> arguments = encoderArguments(inputPath, outputPath, config);
    arguments.insert(arguments.begin(), "ffmpeg");
    return runProgram(encoder.value, arguments);
}

} // namespace

MaybeError convertFile(const std::string& inputPath, const std::string& outputPath, const Config& config)
{
    if (config.Verbose) {
        writeDetail(inputPath, outputPath, config);
    }
    // Exit status 0 is not enough: on a full disk the encoder still exits 0 over a cut-short
    // target.
    MaybeError error = runEncoder(inputPath, outputPath, config);
    if (!error) {
        error = checkTarget(outputPath);
    }
    if (!error) {
        error = embedCover(inputPath, outputPath);
    }
    if (error) {
        return Error{"ffmpeg conversion failed: " + error->text};
    }
    return std::nullopt;
}
