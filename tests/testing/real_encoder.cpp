/*
 * Builds shell command lines for ffmpeg and ffprobe, runs them, and turns exit status and output
 * into a bool or an optional duration. Paths are quoted, while the command prefix and a fixture's
 * ffmpeg arguments go in raw, so that the shell splits them into words.
 */
#include "testing/real_encoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "encoder/encoder_arguments.h"
#include "encoder/find_program.h"

namespace {

// Inside single quotes only the quote itself is special to the shell, so each one closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// FAIL and GTEST_SKIP return from the function they stand in, so this one must be void. Its
// callers run on, and a test has to stop by itself when fixtureMade gives false.
void failOrSkip(std::string_view what)
{
    const char* searchPath = std::getenv("PATH");
    if (!findProgram("ffmpeg", searchPath ? searchPath : "").error()) {
        FAIL() << "ffmpeg is on PATH but could not make " << what;
    }
    GTEST_SKIP() << "no ffmpeg on PATH to make " << what;
}

} // namespace

bool runRealEncoder(const std::string& input, const std::string& output, const Config& config,
                    const std::string& logPath, const std::string& command)
{
    // The encoder is told not to truncate: kalvon hands it a fresh empty temporary, and so must we.
    std::remove(output.c_str());
    std::string line = command + " ffmpeg -nostdin";
    for (const std::string& argument : encoderArguments(input, output, encoderSettingsOf(config))) {
        line.append(" ").append(shellQuoted(argument));
    }
    return std::system((line + " </dev/null >/dev/null 2>" + shellQuoted(logPath)).c_str()) == 0;
}

bool makeWithFfmpeg(const std::string& source, const std::string& ffmpegArguments, const std::string& output)
{
    std::string line = "ffmpeg -nostdin -v error -y -f lavfi -i " + shellQuoted(source) + " " + ffmpegArguments + " " +
                       shellQuoted(output);
    return std::system(line.c_str()) == 0;
}

std::optional<double> probedSeconds(const std::string& path)
{
    std::string line = "ffprobe -v error -show_entries format=duration -of csv=p=0 " + shellQuoted(path);
    FILE* output = popen(line.c_str(), "r");
    if (output == nullptr) {
        return std::nullopt;
    }
    double seconds = 0;
    bool read = std::fscanf(output, "%lf", &seconds) == 1;
    // pclose comes first in the condition so that the process is waited for even when no number
    // was read.
    return pclose(output) == 0 && read ? std::optional<double>(seconds) : std::nullopt;
}

std::optional<double> decodedSeconds(const std::string& input, const std::string& scratch)
{
    std::string line =
        "ffmpeg -nostdin -v quiet -y -i " + shellQuoted(input) + " -c:a pcm_s16le " + shellQuoted(scratch);
    // The length then comes from the samples decoded, not from what the input's own header says.
    return std::system(line.c_str()) == 0 ? probedSeconds(scratch) : std::nullopt;
}

bool fixtureMade(bool made, std::string_view what)
{
    if (!made) {
        failOrSkip(what);
    }
    return made;
}
