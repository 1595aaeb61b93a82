#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/config.h"

// Runs the real ffmpeg on input with the very arguments kalvon gives it, its standard error
// written to logPath; command (e.g. "setpriv ...") goes in front of it. Whether it exited 0.
bool runRealEncoder(const std::string& input, const std::string& output, const Config& config,
                    const std::string& logPath, const std::string& command = "");

// Makes a file with ffmpeg from a lavfi source: ffmpegArguments go between the source and the
// output. Whether it succeeded.
bool makeWithFfmpeg(const std::string& source, const std::string& ffmpegArguments, const std::string& output);

// The duration that ffprobe reads for the file at path; nothing when it reads none.
std::optional<double> probedSeconds(const std::string& path);

// How long input plays, as ffprobe reads its audio decoded into a plain WAV at scratch.
std::optional<double> decodedSeconds(const std::string& input, const std::string& scratch);

// Whether a suite's fixture, made with ffmpeg, is there. If not, the running test fails where
// ffmpeg is on PATH (a fixture it could not make is a fault to see, not to step over) and is
// skipped where there is none.
bool fixtureMade(bool made, std::string_view what);
