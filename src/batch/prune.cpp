#include "batch/prune.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unordered_set>

#include "discovery/output_path.h"
#include "discovery/source_path.h"
#include "discovery/target_key.h"
#include "discovery/walk.h"
#include "encoder/encoder_arguments.h"
#include "encoder/target_check.h"
#include "encoder/temporary.h"
#include "media/source_record.h"
#include "support/file_identity.h"
#include "support/file_ops.h"
#include "support/path_rules.h"
#include "support/read_only_file.h"
#include "support/threads.h"

namespace {

// What the walk of the output found worth a look: a regular file named like a target.
Result<std::vector<std::string>> namedLikeTargets(const std::string& outputDir, std::string_view extension)
{
    // Entered through a link, as the targets are written through one.
    std::string root = outputDir.ends_with('/') ? outputDir : outputDir + "/";
    std::vector<std::string> found;
    if (isMissing(root)) {
        return found; // Not made yet: nothing to prune.
    }
    auto visit = [&](const std::string& path, const EntryStatus* status, MaybeError failure) -> MaybeError {
        if (failure) {
            return failure;
        }
        if (S_ISREG(status->Mode) && path.ends_with(extension) && !isTemporaryName(lastElement(path))) {
            found.push_back(path);
        }
        return std::nullopt;
    };
    // Patterns leave out inputs below -input; every file of the output is looked at.
    if (MaybeError error = walkTree(root, true, Exclusions{}, visit)) {
        return *error;
    }
    return found;
}

// A file named like a target that is one whose original is gone.
struct Orphan {
    OrphanTarget Target;
    NodeId Identity;
    std::string Settings;
};

// Where sources are resolved from and looked for.
struct Places {
    std::string Input;      // The input resolved.
    std::string WorkingDir; // Resolved, for the sources shown.
};

bool isBelow(const std::string& path, const std::string& directory)
{
    return path == directory || (path.starts_with(directory) && (directory == "/" || path[directory.size()] == '/'));
}

// The recorded source of the target at path, from the target's directory resolved, as it was
// recorded: by its text from there, since the source's own directory may be gone as well.
std::optional<std::string> resolveSource(const std::string& path, const std::string& source, PathResolver& resolver)
{
    Result<std::string> directory = resolver.directory(directoryPart(path));
    if (source.empty() || directory.error()) {
        return std::nullopt;
    }
    return cleanPath(source.starts_with('/') ? source : directory.value() + "/" + source);
}

std::optional<Orphan> judge(const std::string& path, const Places& places, PathResolver& resolver)
{
    std::optional<RegularFile> opened = openRegularFile(path);
    if (!opened) {
        return std::nullopt;
    }
    Result<std::optional<SourceRecord>> record = readSourceRecord(opened->Fd.get(), path);
    if (record.error() || !record.value() || record.value()->OriginalGone) {
        return std::nullopt;
    }
    std::optional<std::string> source = resolveSource(path, record.value()->Source, resolver);
    if (!source || !isBelow(*source, places.Input) || !isMissing(*source)) {
        return std::nullopt;
    }
    // Last, as it reads the whole file: only an orphan is worth it.
    if (checkTarget(opened->Fd.get(), path).error()) {
        return std::nullopt;
    }
    PrunableTarget removal{path, *source, fingerprintOf(identityOf(opened->Info))};
    const SourceRecord& recorded = *record.value();
    OrphanTarget orphan{removal, relativePath(places.WorkingDir, *source), false, recorded.SourceSize,
                        recorded.SourceModifiedNs};
    return Orphan{orphan, nodeOf(opened->Info), recorded.Settings};
}

// The candidates judged a chunk to a thread: each costs an open and a read or two.
std::vector<Orphan> judgeAll(const std::vector<std::string>& candidates, const Places& places)
{
    size_t chunks = std::clamp<size_t>(candidates.size() / 4096, 1, std::min<size_t>(8, usableProcessors()));
    std::vector<std::vector<Orphan>> found(chunks);
    runOnThreads(chunks, [&](size_t chunk) {
        PathResolver resolver;
        for (size_t i = candidates.size() * chunk / chunks; i < candidates.size() * (chunk + 1) / chunks; ++i) {
            if (std::optional<Orphan> orphan = judge(candidates[i], places, resolver)) {
                found[chunk].push_back(std::move(*orphan));
            }
        }
    });
    std::vector<Orphan> orphans;
    for (std::vector<Orphan>& chunk : found) {
        std::move(chunk.begin(), chunk.end(), std::back_inserter(orphans));
    }
    return orphans;
}

// An input of the list (an .ogg target of an earlier run may be one) and a target a file of the
// list converts into are not the pruning's to remove.
void leaveOutTheList(std::vector<Orphan>& orphans, const std::vector<AudioFile>& files, const TargetNaming& naming)
{
    std::unordered_set<std::string> targets;
    std::vector<NodeId> inputs;
    for (const AudioFile& file : files) {
        targets.insert(getOutputPath(file.Path, naming));
        if (struct stat info{}; file.Format == naming.Extension && stat(file.Path.c_str(), &info) == 0) {
            inputs.push_back(nodeOf(info));
        }
    }
    std::sort(inputs.begin(), inputs.end());
    std::erase_if(orphans, [&](const Orphan& orphan) {
        return targets.contains(orphan.Target.Removal.Target) ||
               std::binary_search(inputs.begin(), inputs.end(), orphan.Identity);
    });
}

std::optional<std::pair<int64_t, int64_t>> sizeAndTime(const AudioFile& file)
{
    if (file.Mode != 0 && !S_ISLNK(file.Mode)) {
        return std::pair{
            file.Size, std::chrono::duration_cast<std::chrono::nanoseconds>(file.Modified.time_since_epoch()).count()};
    }
    struct stat info {};
    if (stat(file.Path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return std::pair{static_cast<int64_t>(info.st_size), nanosecondsOf(info.st_mtim)};
}

// Each file to be converted into a target not there yet takes the first orphan made with this
// run's settings from a file of its size and modification time: the same file, moved.
std::vector<PlannedMove> planMoves(std::vector<Orphan>& orphans, const std::vector<AudioFile>& files,
                                   const std::vector<PlannedConversion>& plan, const Config& config,
                                   const TargetNaming& naming)
{
    std::vector<std::tuple<int64_t, int64_t, uint32_t>> recorded;
    std::string settings = recordedSettings(encoderSettingsOf(config));
    for (uint32_t i = 0; i < orphans.size(); ++i) {
        if (orphans[i].Settings == settings) {
            recorded.emplace_back(orphans[i].Target.SourceSize, orphans[i].Target.SourceModifiedNs, i);
        }
    }
    std::sort(recorded.begin(), recorded.end());
    std::vector<PlannedMove> moves;
    for (uint32_t i = 0; i < files.size() && !recorded.empty(); ++i) {
        if (plan[i].Refused != PlannedConversion::Refusal::None || plan[i].UpToDate) {
            continue;
        }
        std::optional<std::pair<int64_t, int64_t>> stat = sizeAndTime(files[i]);
        auto found = stat
                         ? std::lower_bound(recorded.begin(), recorded.end(), std::tuple{stat->first, stat->second, 0u})
                         : recorded.end();
        if (found == recorded.end() || std::get<0>(*found) != stat->first || std::get<1>(*found) != stat->second ||
            !isMissing(getOutputPath(files[i].Path, naming))) {
            continue;
        }
        uint32_t from = std::get<2>(*found);
        moves.push_back({i, from});
        orphans[from].Target.MovedByOtherShare |= !plan[i].InShare;
    }
    return moves;
}

} // namespace

Result<PrunePlan> planPrune(const std::vector<AudioFile>& files, const std::vector<PlannedConversion>& plan,
                            const Config& config)
{
    TargetNaming naming = targetNaming(config);
    Result<std::vector<std::string>> candidates = namedLikeTargets(config.OutputDir, naming.Extension);
    if (candidates.error()) {
        return *candidates.error();
    }
    // An input that is a single file is resolved as a file.
    PathResolver resolver;
    Result<std::string> input = resolver.directory(config.InputDir);
    if (input.error()) {
        input = resolver.file(config.InputDir);
    }
    Result<std::string> workingDir = resolver.directory(".");
    if (input.error() || workingDir.error()) {
        return input.error() ? *input.error() : *workingDir.error();
    }
    std::vector<Orphan> orphans = judgeAll(candidates.value(), {input.value(), workingDir.value()});
    PrunePlan prune;
    if (orphans.empty()) {
        return prune;
    }
    leaveOutTheList(orphans, files, naming);
    prune.Moves = planMoves(orphans, files, plan, config, naming);
    for (Orphan& orphan : orphans) {
        prune.Orphans.push_back(std::move(orphan.Target));
    }
    return prune;
}

const PlannedMove* moveOf(const PrunePlan& prune, uint32_t index)
{
    auto found = std::lower_bound(prune.Moves.begin(), prune.Moves.end(), index,
                                  [](const PlannedMove& move, uint32_t wanted) { return move.Index < wanted; });
    return found != prune.Moves.end() && found->Index == index ? &*found : nullptr;
}

PruneResult pruneOrphans(const PrunePlan& prune, const std::vector<uint8_t>& kept, const std::string& outputDir,
                         Report* report)
{
    PruneResult result;
    TargetRemover remover(outputDir);
    for (size_t i = 0; i < prune.Orphans.size(); ++i) {
        const OrphanTarget& orphan = prune.Orphans[i];
        if (orphan.MovedByOtherShare || kept[i]) {
            continue;
        }
        Result<TargetRemoval> removal = remover.remove(orphan.Removal);
        if (removal.error()) {
            result.Errors.push_back(
                Error{"failed to remove target " + orphan.Removal.Target + ": " + removal.error()->Text});
            continue;
        }
        if (removal.value() != TargetRemoval::Removed) {
            continue;
        }
        ++result.Removed;
        if (MaybeError error = report ? reportPruned(*report, orphan.Removal.Target, orphan.ShownSource) : MaybeError{};
            error && !result.ReportError) {
            result.ReportError = error;
        }
    }
    remover.removeEmptiedDirectories();
    return result;
}
