/*
 * Maps -format's value to a TargetFormat, and that to its file extension and muxer name.
 */
#include "cli/target_format.h"

TargetFormat targetFormatOf(std::string_view given)
{
    return given == "ogg" ? TargetFormat::Ogg : TargetFormat::Opus;
}

FormatLook formatLook(TargetFormat format)
{
    return format == TargetFormat::Ogg ? FormatLook{".ogg", "ogg"} : FormatLook{".opus", ""};
}
