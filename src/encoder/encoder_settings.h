#pragma once

#include <cstdint>

#include "cli/config.h"
#include "cli/target_format.h"

// What the encoder reads of a run's settings, made once per run from its Config.
struct EncoderSettings {
    int64_t Bitrate = 144; // In kbit/s.
    int64_t SampleRate = 48000;
    int64_t Channels = 2; // 1 is mono, any other count stereo.
    int64_t Compression = 0;
    TargetFormat Format = TargetFormat::Opus;
    bool Gain = false; // Measure the loudness in the same pass.
};

EncoderSettings encoderSettingsOf(const Config& config);
