/*
 * Takes the encoder's settings from a Config, in the order EncoderSettings declares them.
 */
#include "encoder/encoder_settings.h"

EncoderSettings encoderSettingsOf(const Config& config)
{
    return {config.Bitrate, config.SampleRate, config.Channels, config.Compression, targetFormatOf(config.Format),
            config.Gain};
}
