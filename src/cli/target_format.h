#pragma once

#include <string_view>

// What the targets of a run are written as.
enum class TargetFormat { Opus, Ogg };

// -format's value: exactly "ogg" is Ogg, any other text (OGG included) Opus.
TargetFormat targetFormatOf(std::string_view given);

// What a target of a format looks like: the one place that knows.
struct FormatLook {
    std::string_view Extension; // Ends the target's name.
    std::string_view Muxer;     // Named to the encoder; empty where it picks its own from the name.
};

FormatLook formatLook(TargetFormat format);
