#pragma once

#include <string>
#include <vector>

#include "encoder/encoder_settings.h"

// The encoder's arguments after its own name, for one input and its target.
std::vector<std::string> encoderArguments(const std::string& inputPath, const std::string& targetPath,
                                          const EncoderSettings& settings);

// The arguments that shape the audio, as one line a target records: "libopus vbr=on b=144k
// compression_level=0 ar=48000 ac=2". Two targets made with equal lines hold the same audio.
std::string recordedSettings(const EncoderSettings& settings);
