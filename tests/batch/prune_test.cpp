/*
 * Checks which converted files count as orphans, because the original recorded in their comments
 * is gone, and which orphans can be moved to an input that lacks a target. Each test builds a
 * temporary tree with inputs in lib and encoded targets in out, whose source records writeTarget
 * embeds. planOver then runs the scan, the target planning and the prune planning in that order on
 * one Config, and the tests compare the resulting orphans and moves. Making the targets needs a
 * working ffmpeg.
 */
#include "batch/prune.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "discovery/scan.h"
#include "encoder/encoder_arguments.h"
#include "media/opus_comments.h"
#include "media/source_record.h"
#include "support/file_identity.h"
#include "testing/real_encoder.h"
#include "testing/test_helpers.h"

namespace {

// A target the encoder might have made, of a tenth of a second, with record in its comments.
void writeTarget(TempDir& tree, const std::string& name, const std::optional<SourceRecord>& record, size_t cutOff = 0)
{
    // Encoded once and kept for the whole process, since each target differs only in its comments
    // or its length. The assertions here leave only this helper, not the test that called it.
    static std::string stream;
    if (stream.empty()) {
        TempDir scratch;
        ASSERT_TRUE(makeWithFfmpeg("sine=duration=0.1", "-c:a libopus", scratch.at("made.opus")));
        stream = readFile(scratch.at("made.opus"));
    }
    Bytes bytes(stream.begin(), stream.end());
    if (record) {
        Result<Bytes> rewritten = rewriteCommentsInStream(
            bytes, [&](std::vector<std::string>& comments) { placeSourceRecord(comments, *record); });
        ASSERT_FALSE(rewritten.error());
        bytes = rewritten.value();
    }
    // A cutOff above zero drops that many bytes from the end, which leaves a target with a
    // readable record but an incomplete stream.
    tree.file(name, std::string(bytes.begin(), bytes.end() - static_cast<ptrdiff_t>(cutOff)));
}

// Size 5 and time 7 match none of the inputs made here, so a target with this record is never
// taken for an up-to-date one.
SourceRecord recordOf(const std::string& source, bool gone = false)
{
    return {source, 5, 7, recordedSettings(EncoderSettings{}), gone};
}

std::vector<std::string> described(const PrunePlan& prune)
{
    std::vector<std::string> orphans;
    for (const OrphanTarget& orphan : prune.Orphans) {
        orphans.push_back(orphan.Removal.Target + " from " + orphan.ShownSource);
    }
    return orphans;
}

// The plan over lib, converted into out, with the targets of the inputs' own names absent.
PrunePlan planOver(const Config& config)
{
    Result<std::vector<AudioFile>> files = scanAudioFiles(walkSettingsOf(config));
    EXPECT_FALSE(files.error());
    std::vector<PlannedConversion> plan = planTargets(files.value(), config);
    Result<PrunePlan> prune = planPrune(files.value(), plan, config);
    // The text is only evaluated when the expectation fails, so reading the error here is fine for
    // a plan that succeeded.
    EXPECT_FALSE(prune.error()) << prune.error()->Text;
    return prune.error() ? PrunePlan{} : prune.value();
}

TEST(PlanPrune, FindsTargetsWhoseOriginalBelowTheInputIsGoneAndNoOther)
{
    TempDir tree;
    CurrentDirectory inside(tree.Path);
    for (const char* directory : {"lib", "out", "out/A", "out/A/B"}) {
        tree.dir(directory);
    }
    tree.file("lib/here.flac", "an input");
    // The recorded source is relative to the target's own directory, not to the current one: from
    // out/A/B it takes three steps up to reach lib.
    writeTarget(tree, "out/gone.opus", recordOf("../lib/gone.flac"));
    writeTarget(tree, "out/A/B/album gone.opus", recordOf("../../../lib/Album/01.flac"));
    // The flag in this record keeps the target off the list although its original is missing, like
    // the one just above.
    writeTarget(tree, "out/only copy.opus", recordOf("../lib/only.flac", true));
    writeTarget(tree, "out/kept.opus", recordOf("../lib/here.flac"));
    writeTarget(tree, "out/outside.opus", recordOf("../elsewhere/x.flac"));
    writeTarget(tree, "out/foreign.opus", std::nullopt);
    writeTarget(tree, "out/cut.opus", recordOf("../lib/cut.flac"), 50);
    writeTarget(tree, "out/.left.kalvon-1-2.opus", recordOf("../lib/left.flac"));
    writeTarget(tree, "out/other format.ogg", recordOf("../lib/ogg.flac"));
    // Where an input of the list converts to: its own conversion decides what becomes of it.
    writeTarget(tree, "out/here.opus", recordOf("../lib/earlier here.flac"));

    Config config;
    config.InputDir = "lib";
    config.OutputDir = "out";
    config.KeepTree = true;
    // The comparison includes the order: the orphans come sorted by target path, with out/A before
    // out/gone.
    EXPECT_EQ(described(planOver(config)), (std::vector<std::string>{"out/A/B/album gone.opus from lib/Album/01.flac",
                                                                     "out/gone.opus from lib/gone.flac"}));
    EXPECT_TRUE(planOver(config).Moves.empty());

    // Through a link the output directory may be; its targets are then named through it.
    tree.link("copy", "out");
    config.OutputDir = "copy";
    EXPECT_EQ(described(planOver(config)).size(), 2u);
    // An output directory that does not exist gives an empty plan, not an error.
    config.OutputDir = "nowhere";
    EXPECT_TRUE(planOver(config).Orphans.empty());
}

TEST(PlanPrune, MovesAnOrphanOfTheSameFileMadeWithTheseSettingsIntoATargetNotThere)
{
    TempDir tree;
    CurrentDirectory inside(tree.Path);
    for (const char* directory : {"lib", "out"}) {
        tree.dir(directory);
    }
    for (const char* input : {"lib/renamed.flac", "lib/converted.flac", "lib/other.flac"}) {
        tree.file(input, "the same bytes");
    }
    tree.file("lib/longer.flac", "the same bytes, and more");
    struct stat renamed {};
    ASSERT_EQ(stat("lib/renamed.flac", &renamed), 0);
    // The record carries the real size and modification time of renamed.flac under its old name,
    // which is how a renamed original is recognised.
    SourceRecord same{"../lib/old name.flac", renamed.st_size, nanosecondsOf(renamed.st_mtim),
                      recordedSettings(EncoderSettings{}), false};
    writeTarget(tree, "out/old name.opus", same);
    SourceRecord otherSettings = same;
    // Size and time still match, so only the settings keep this orphan from being moved. It stays
    // on the list of orphans.
    otherSettings.Source = "../lib/at 96k.flac";
    otherSettings.Settings = "libopus vbr=on b=96k compression_level=0 ar=48000 ac=2";
    writeTarget(tree, "out/at 96k.opus", otherSettings);
    writeTarget(tree, "out/converted.opus", recordOf("../lib/converted.flac")); // Its own, out of date.
    // Set after the last write to these inputs, because writing would change the time again. Now
    // only its size tells longer.flac from the others.
    for (const char* input : {"lib/converted.flac", "lib/other.flac", "lib/longer.flac"}) {
        timespec times[2] = {renamed.st_mtim, renamed.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, input, times, 0), 0);
    }

    Config config;
    config.InputDir = "lib";
    config.OutputDir = "out";
    config.KeepTree = true;
    config.Shard = {2, 2, true};
    PrunePlan prune = planOver(config);
    ASSERT_EQ(described(prune), (std::vector<std::string>{"out/at 96k.opus from lib/at 96k.flac",
                                                          "out/old name.opus from lib/old name.flac"}));
    // Of the files of its size and time, converted.flac has its target already; the first of the
    // rest takes the orphan, whichever share it is in.
    ASSERT_EQ(prune.Moves.size(), 2u);
    // A move names its input by index, so the same scan is repeated to turn it into a path. This
    // relies on the tree being unchanged since the plan was made.
    Result<std::vector<AudioFile>> files = scanAudioFiles(walkSettingsOf(config));
    std::vector<std::string> moved;
    for (const PlannedMove& move : prune.Moves) {
        // Counted in the order of the orphans above, where 0 is "at 96k" and 1 is "old name". Both
        // inputs without a target are offered the same orphan.
        EXPECT_EQ(move.From, 1u);
        moved.push_back(files.value()[move.Index].Path);
    }
    EXPECT_EQ(moved, (std::vector<std::string>{"lib/other.flac", "lib/renamed.flac"}));
}

} // namespace
