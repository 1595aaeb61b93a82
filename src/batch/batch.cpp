#include "batch/batch.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "batch/planned_temporaries.h"
#include "batch/progress.h"
#include "batch/target_plan.h"
#include "batch/work_order.h"
#include "discovery/output_path.h"
#include "encoder/convert_file.h"
#include "encoder/copy_file.h"
#include "encoder/temporary.h"
#include "removal/original_removal.h"
#include "support/file_ops.h"
#include "support/format.h"
#include "support/interrupt.h"
#include "support/output.h"
#include "support/path_rules.h"
#include "support/terminal.h"
#include "support/threads.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the encoders wait for the files' lengths to be read before they begin on the guess.
constexpr std::chrono::milliseconds headStart{100};

// Shared by all workers of one convertFiles call; the lock guards errors, counts, the
// conversions cut short, the files converted and the writing of the progress line.
struct BatchState {
    std::mutex lock;
    std::vector<Error> errors;
    std::vector<Unfinished> unfinished;
    std::vector<KeptOriginal> converted;
    ProgressCounts counts;
    Clock::time_point start;
};

// The directories targets go into, each readied right before the first conversion into it:
// made, in a kept tree (a dry run or a run that converts nothing into one leaves it unmade),
// and swept of the temporaries killed runs left there. A failure to make one fails every file
// that goes there with the same text. Those made that no target came to fill go again at the end.
struct TargetDirectories {
    std::mutex lock; // Also guards planned.
    std::map<std::string, MaybeError, std::less<>> readied;
    PlannedTemporaries planned;
    std::vector<std::string> created; // In the order made: a directory after those it lies in.

    explicit TargetDirectories(PlannedTemporaries planned) : planned(std::move(planned)) {}

    MaybeError ready(const std::string& target, bool make)
    {
        std::string directory = directoryPart(target);
        std::lock_guard guard(lock);
        auto found = readied.find(directory);
        if (found == readied.end()) {
            MaybeError error = make ? makeDirectories(directory, 0755, &created) : std::nullopt;
            if (!error) {
                removeLeftovers(directory, [&](std::string_view prefix) { return planned.planned(directory, prefix); });
            }
            found = readied.emplace(directory, error).first;
        }
        return found->second;
    }
};

// What the encoder is asked for one file, in a verbose run.
void writeDetail(const std::string& inputPath, const std::string& target, const Config& config)
{
    writeStdout(formatLines({
        "Converting " + inputPath + " to " + target,
        "  Bitrate: " + std::to_string(config.Bitrate) + " kbps (VBR)",
        "  Compression: " + std::to_string(config.Compression),
        "  Sample Rate: " + std::to_string(config.SampleRate) + " Hz",
        "  Channels: " + std::to_string(config.Channels),
        "  Format: " + config.Format,
    }));
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Batch {
    const std::vector<AudioFile>& files;
    const std::vector<PlannedConversion>& plan;
    const Config& config;
    Report* report;
    const FileConverter& convert;
    const PrunePlan* prune;
    WorkQueue& queue;
    BatchState state;
    OriginalRemover remover{Durability::EachDirectory};
    std::mutex removerLock;
    TargetNaming naming = targetNaming(config);
    EncoderSettings encoding = encoderSettingsOf(config);
    // -delete, decided here alone: each original goes right after its target, which is on disk
    // before it takes its name; otherwise the originals converted are kept for the question.
    bool removeOriginals = config.DeleteOriginal;
    TargetDirectories directories{PlannedTemporaries{files, naming}};
    std::vector<uint8_t> reported = std::vector<uint8_t>(files.size()); // By file, from any worker.
    MaybeError reportError;                                             // The first write that failed.
    // By orphan, under the state's lock: a move from it failed.
    std::vector<uint8_t> keptOrphans = std::vector<uint8_t>(prune ? prune->Orphans.size() : 0);
    RunContext context; // A next batch in this process starts with its own.
    // Standard output stays what it is for the run: a file or pipe is not asked its width each time.
    bool progressOnTerminal = isTerminal(STDOUT_FILENO);

    // The parts a batch works from; the rest follows from them.
    Batch(const std::vector<AudioFile>& files, const std::vector<PlannedConversion>& plan, const Config& config,
          Report* report, const FileConverter& convert, const PrunePlan* prune, WorkQueue& queue)
        : files(files), plan(plan), config(config), report(report), convert(convert), prune(prune), queue(queue)
    {
    }

    void writeReport(size_t index, const FileOutcome& outcome)
    {
        reported[index] = 1;
        if (!report) {
            return;
        }
        MaybeError error = reportOutcome(*report, outcome);
        std::lock_guard guard(state.lock);
        if (error && !reportError) {
            reportError = error;
        }
    }
    ListLengths lengths = unreadLengths(files.size());

    void record(const AudioFile& file, const MaybeError& result)
    {
        std::lock_guard guard(state.lock);
        if (result) {
            state.errors.push_back(Error{"failed to convert " + file.Path + ": " + result->text});
            ++state.counts.failed;
        } else {
            ++state.counts.completed;
        }
        if (!config.Verbose) {
            auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - state.start);
            // Asked each time, as the terminal may be resized while the batch runs.
            std::optional<size_t> columns = progressOnTerminal ? terminalColumns(STDOUT_FILENO) : std::nullopt;
            writeStdout(columns ? progressLineFitted(state.counts, elapsed.count(), file.Path, *columns)
                                : progressLine(state.counts, elapsed.count(), file.Path));
        }
    }

    // A file moved or renamed costs a copy of its earlier target. Should the copy fail, the file is
    // encoded after all, and the earlier target stays for a later run to copy.
    TargetResult convertOrMove(size_t index, const std::string& target, Publishing publishing, bool& moved)
    {
        const AudioFile& file = files[index];
        HeaderLook stated = statedLength(lengths, file, index);
        if (const PlannedMove* move = prune ? moveOf(*prune, static_cast<uint32_t>(index)) : nullptr) {
            const OrphanTarget& from = prune->Orphans[move->From];
            EarlierTarget earlier{from.Removal.Target, from.Removal.Fingerprint, from.SourceSize,
                                  from.SourceModifiedNs};
            TargetResult copied = moveTarget(earlier, file.Path, target, encoding, publishing, stated.Length, context);
            if (!copied.error || copied.interrupted) {
                moved = !copied.error && !copied.interrupted;
                return copied;
            }
            std::lock_guard guard(state.lock);
            keptOrphans[move->From] = 1;
        }
        if (config.Verbose) {
            writeDetail(file.Path, target, config);
        }
        return convert(file.Path, target, encoding, publishing, stated, context);
    }

    // After the batch: the orphans go, their failures join the batch's.
    void pruneAfterward()
    {
        PruneResult pruned = pruneOrphans(*prune, keptOrphans, config.OutputDir, report);
        writeStdout("Removed " + std::to_string(pruned.Removed) + " targets whose originals are gone\n");
        state.errors.insert(state.errors.end(), pruned.Errors.begin(), pruned.Errors.end());
        if (pruned.ReportError && !reportError) {
            reportError = pruned.ReportError;
        }
    }

    MaybeError removeOriginal(const OriginalWithTarget& converted)
    {
        std::lock_guard guard(removerLock);
        return remover.remove(converted);
    }

    void convertTask(size_t index)
    {
        const AudioFile& file = files[index];
        std::string target = getOutputPath(file.Path, naming);
        if (config.Verbose) {
            writeStdout("Converting: " + file.Path + " -> " + target + "\n");
        }
        MaybeError result = refusalText(plan[index], target, files);
        FileOutcome outcome{file.Path, target, result ? Outcome::Refused : Outcome::Converted};
        std::optional<std::string> source = result ? refusalSource(plan[index], target, files) : std::nullopt;
        if (source) {
            outcome.source = *source;
        }
        if (!result) {
            result = directories.ready(target, naming.KeepTree && naming.OutputDir != ".");
        }
        OriginalWithTarget converted{file.Path, target, 0, 0, !isCopy(file.Path, naming)};
        TargetResult conversion;
        Clock::time_point begun = Clock::now();
        if (!result) {
            // Only what the plan judged: a file that came into being since may be another run's target.
            Publishing publishing{plan[index].replaces, removeOriginals};
            conversion = isCopy(file.Path, naming) ? copyAsIs(file.Path, target, publishing, context.Temporaries)
                                                   : convertOrMove(index, target, publishing, outcome.moved);
            outcome.seconds = secondsSince(begun);
            // Cut short by the signal (its encoder got it too): only its temporary went.
            if (conversion.interrupted) {
                outcome.outcome = Outcome::Interrupted;
                writeReport(index, outcome);
                std::lock_guard guard(state.lock);
                state.unfinished.push_back({target, conversion.error});
                return;
            }
            result = conversion.error;
            outcome.coverLeftOut = conversion.coverLeftOut;
            outcome.loudness = conversion.loudness;
            converted.OriginalFingerprint = fingerprintOf(conversion.input);
            converted.TargetFingerprint = fingerprintOf(conversion.target);
        }
        record(file, result);
        if (result) {
            outcome.outcome = outcome.outcome == Outcome::Refused ? Outcome::Refused : Outcome::Failed;
            outcome.error = result->text;
            outcome.encoderLog = conversion.encoderLog;
            writeReport(index, outcome);
            return;
        }
        MaybeError removal = removeOriginals ? removeOriginal(converted) : MaybeError{};
        outcome.originalRemoved = removeOriginals && !removal;
        if (removal) {
            outcome.error = removal->text;
        }
        writeReport(index, outcome);
        std::lock_guard guard(state.lock);
        if (removal) {
            state.errors.push_back(Error{"failed to delete original " + file.Path + ": " + removal->text});
        } else if (!removeOriginals) {
            state.converted.push_back(
                {static_cast<uint32_t>(index), converted.OriginalFingerprint, converted.TargetFingerprint});
        }
    }

    // What the workers never reached: up to date, or left when an interrupt came.
    void reportTheRest()
    {
        for (size_t i = 0; i < files.size(); ++i) {
            if (plan[i].inShare && !reported[i]) {
                writeReport(i, {files[i].Path, getOutputPath(files[i].Path, naming),
                                plan[i].upToDate ? Outcome::UpToDate : Outcome::Interrupted});
            }
        }
    }

    void work(Clock::time_point headStartEnd)
    {
        queue.awaitReorder(headStartEnd);
        while (interruptSignal() == 0) {
            std::optional<uint32_t> index = queue.takeNext();
            if (!index) {
                return;
            }
            convertTask(*index);
        }
    }

    // The size alone misjudges a file's length by half or twice (bit rates, cover art, how
    // well a FLAC packs), and a long file begun last holds the batch up alone. So read each
    // length from its header and put the files not yet begun in that order: the workers wait
    // for it a moment (enough for thousands of files), and a longer list is reordered while
    // the encoders already run on the guess. The conversions compare their targets with the
    // same lengths.
    void refineOrder()
    {
        for (size_t i = 0; i < files.size(); ++i) {
            if (interruptSignal() != 0 || queue.allTaken()) {
                return;
            }
            // Only the files this run encodes are worth a read: not another share's, not one up to
            // date, not a copy.
            readNextLength(lengths, files, plan[i].inShare && !plan[i].upToDate && !isCopy(files[i].Path, naming));
        }
        queue.reorderRemaining(lengths.seconds);
    }
};

size_t workerCount(int64_t threads, size_t files)
{
    uint64_t wanted = threads >= 1 ? static_cast<uint64_t>(threads) : static_cast<uint64_t>(usableProcessors());
    return static_cast<size_t>(std::min<uint64_t>(wanted, files));
}

// The files to convert: those of the share that are not up to date, longest first.
std::vector<uint32_t> workOrder(const std::vector<AudioFile>& files, const std::vector<PlannedConversion>& plan)
{
    std::vector<uint32_t> order = longestFirst(files);
    std::erase_if(order, [&](uint32_t i) { return !plan[i].inShare || plan[i].upToDate; });
    return order;
}

} // namespace

BatchResult convertFiles(const std::vector<AudioFile>& files, const std::vector<PlannedConversion>& plan,
                         const Config& config, Report* report, const FileConverter& convert, const PrunePlan* prune)
{
    WorkQueue queue(workOrder(files, plan));
    Batch batch(files, plan, config, report, convert, prune, queue);
    size_t left = queue.size();
    if (targetsInOneFolder(batch.naming) && left > 0) {
        // Opened once for every temporary, not once a file.
        batch.context.Temporaries.Folder = holdDirectory(batch.naming.OutputDir);
    }
    if (!batch.removeOriginals) {
        batch.state.converted.reserve(left); // Once, rather than twice the list while it grows.
    }
    batch.state.counts.total = static_cast<int64_t>(left);
    batch.state.start = Clock::now();
    // Workers share the queue, so a task that gets no thread of its own only finds it empty
    // (the reordering then has nothing left to reorder).
    size_t workers = workerCount(config.Threads, left);
    bool reorder = workers < left;
    Clock::time_point headStartEnd = Clock::now() + (reorder ? headStart : Clock::duration{0});
    runOnThreads(workers + (reorder ? 1 : 0),
                 [&](size_t task) { task < workers ? batch.work(headStartEnd) : batch.refineOrder(); });
    if (!config.Verbose && left > 0) {
        writeStdout("\n");
    }
    removeEmptyDirectories(batch.directories.created);
    batch.reportTheRest();
    if (prune && interruptSignal() == 0) {
        batch.pruneAfterward();
    }
    BatchResult result{std::nullopt, std::move(batch.state.unfinished), std::move(batch.state.converted)};
    std::sort(result.converted.begin(), result.converted.end(),
              [](const KeptOriginal& a, const KeptOriginal& b) { return a.Index < b.Index; });
    std::sort(result.unfinished.begin(), result.unfinished.end(),
              [](const Unfinished& a, const Unfinished& b) { return a.Target < b.Target; });
    if (batch.reportError) {
        batch.state.errors.push_back(Error{"failed to write the report: " + batch.reportError->text});
    }
    if (!batch.state.errors.empty()) {
        result.error = Error{"conversion errors: " + formatErrorList(batch.state.errors)};
    }
    return result;
}
