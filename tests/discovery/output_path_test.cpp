#include "discovery/output_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TargetCase {
    std::string input;
    std::string outputDir;
    std::string format;
    std::string expected;
};

const TargetCase targetCases[] = {
    // Exactly "." puts each target beside its input.
    {"music/rock/Song.MP3", ".", "opus", "music/rock/Song.opus"},
    {"Song.MP3", ".", "opus", "Song.opus"},
    {"./song.wav", ".", "opus", "song.opus"},
    {"../../a.mp3", ".", "opus", "../../a.opus"},
    {"/abs/dir/a.wav", ".", "opus", "/abs/dir/a.opus"},
    {"a.b.flac", ".", "opus", "a.b.opus"},
    {"d/.mp3", ".", "opus", "d/.opus"},
    {"d.mp3/track", ".", "opus", "d.mp3/track.opus"},

    // Any other OutputDir collects all targets flat inside it.
    {"music/rock/Song.MP3", "out", "ogg", "out/Song.ogg"},
    {"music/rock/Song.MP3", "out/", "opus", "out/Song.opus"},
    {"music/rock/Song.MP3", "./", "opus", "Song.opus"},
    {"music/rock/Song.MP3", "../out", "opus", "../out/Song.opus"},
    {"music/rock/Song.MP3", "/../out", "opus", "/out/Song.opus"},
    {"music/rock/Song.MP3", "/", "opus", "/Song.opus"},
    {"music/rock/Song.MP3", "", "opus", "Song.opus"},
    {"music/rock/Song.MP3", "music/rock", "opus", "music/rock/Song.opus"},

    // Only the exact word "ogg" chooses ".ogg"; the input's own extension case plays no part.
    {"x.OGG", ".", "ogg", "x.ogg"},
    {"x.ogg", ".", "ogg", "x.ogg"},
    {"x.ogg", ".", "opus", "x.opus"},
    {"x.wav", ".", "OGG", "x.opus"},
    {"x.wav", ".", "Ogg", "x.opus"},
    {"x.wav", ".", "ogg ", "x.opus"},
    {"x.wav", ".", "", "x.opus"},
    {"x.wav", ".", "mp3", "x.opus"},
};

TEST(GetOutputPath, NamesTheTargetFromOutputDirAndFormat)
{
    for (const TargetCase& c : targetCases) {
        Config config;
        config.OutputDir = c.outputDir;
        config.Format = c.format;
        EXPECT_EQ(getOutputPath(c.input, config), c.expected)
            << c.input << " with OutputDir [" << c.outputDir << "] Format [" << c.format << "]";
    }
}

} // namespace
