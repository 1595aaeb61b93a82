#include "encoder/convert_file.h"

#include <cstdlib>

#include "discovery/audio_file.h"
#include "discovery/path_rules.h"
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

// A target cut short by a broken input is whole as an Ogg stream; only the length its input's
// header states tells it apart.
MaybeError checkWholeTarget(const std::string& inputPath, const std::string& outputPath)
{
    Result<TargetStream> stream = checkTargetFile(outputPath);
    if (stream.error || !stream.value.Seconds) {
        return stream.error;
    }
    std::optional<HeaderLength> input = fileHeaderLength(inputPath, supportedFormatOf(extensionOf(inputPath)));
    return input ? checkLength(*stream.value.Seconds, *input, outputPath, inputPath) : std::nullopt;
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
        error = checkWholeTarget(inputPath, outputPath);
    }
    if (error) {
        return Error{"ffmpeg conversion failed: " + error->text};
    }
    return std::nullopt;
}
