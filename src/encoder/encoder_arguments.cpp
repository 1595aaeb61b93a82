#include "encoder/encoder_arguments.h"

namespace {

// ffmpeg reads a first path element holding ":" as a protocol ("intro:outro.mp3"), and an
// output beginning with "-" as an option; "./" in front makes both plain files again.
std::string asEncoderPath(const std::string& path, bool isOutput)
{
    bool relative = path.empty() || path[0] != '/';
    bool protocolLike = relative && path.substr(0, path.find('/')).find(':') != std::string::npos;
    bool optionLike = isOutput && !path.empty() && path[0] == '-';
    return protocolLike || optionLike ? "./" + path : path;
}

struct AudioSetting {
    std::string Option; // Without its dash.
    std::string Value;
};

// What shapes the audio, in the order the encoder is given it; the target's records and the
// encoder's arguments are both made from this one list.
std::vector<AudioSetting> audioSettings(const EncoderSettings& settings)
{
    return {
        {"c:a", "libopus"},
        {"vbr", "on"},
        {"b:a", std::to_string(settings.Bitrate) + "k"},
        {"compression_level", std::to_string(settings.Compression)},
        {"ar", std::to_string(settings.SampleRate)},
        {"ac", settings.Channels == 1 ? "1" : "2"},
    };
}

} // namespace

std::vector<std::string> encoderArguments(const std::string& inputPath, const std::string& targetPath,
                                          const EncoderSettings& settings)
{
    std::vector<std::string> arguments{"-i", asEncoderPath(inputPath, false)};
    for (const AudioSetting& setting : audioSettings(settings)) {
        arguments.insert(arguments.end(), {"-" + setting.Option, setting.Value});
    }
    // The loudness is measured in the same pass; its per-frame lines stay below the default log
    // level, so standard error ends with the summary alone (framelog=quiet is refused by 5.1).
    if (settings.Gain) {
        arguments.insert(arguments.end(), {"-af", "ebur128=framelog=verbose"});
    }
    // The encoder never sees a cover: in a .ogg it would become a Theora stream, and some
    // builds refuse one outright. The picture goes into the comment header afterwards.
    arguments.push_back("-vn");
    if (std::string_view muxer = formatLook(settings.Format).Muxer; !muxer.empty()) {
        arguments.insert(arguments.end(), {"-f", std::string(muxer)});
    }
    // The temporary exists already: truncating it again would make ext4 treat the write as a
    // replace and start writeback when the encoder closes it.
    arguments.insert(arguments.end(), {"-truncate", "0", "-y", asEncoderPath(targetPath, true)});
    return arguments;
}

std::string recordedSettings(const EncoderSettings& settings)
{
    std::string line;
    for (const AudioSetting& setting : audioSettings(settings)) {
        // The codec is named alone; a stream specifier (":a") says nothing of the audio.
        std::string name = setting.Option.substr(0, setting.Option.find(':'));
        line += line.empty() ? "" : " ";
        line += name == "c" ? setting.Value : name + "=" + setting.Value;
    }
    return line;
}
