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
    std::mutex Lock;
    std::vector<Error> Errors;
    std::vector<Unfinished> UnfinishedFiles;
    std::vector<KeptOriginal> Converted;
    ProgressCounts Counts;
    Clock::time_point Start;
};

// The directories targets go into, each readied right before the first conversion into it:
// made, in a kept tree (a dry run or a run that converts nothing into one leaves it unmade),
// and swept of the temporaries killed runs left there. A failure to make one fails every file
// that goes there with the same text. Those made that no target came to fill go again at the end.
struct TargetDirectories {
    std::mutex Lock; // Also guards planned.
    std::map<std::string, MaybeError, std::less<>> Readied;
    PlannedTemporaries Planned;
    std::vector<std::string> Created; // In the order made: a directory after those it lies in.

    explicit TargetDirectories(PlannedTemporaries planned) : Planned(std::move(planned)) {}

    MaybeError ready(const std::string& target, bool make)
    {
        std::string directory = directoryPart(target);
        std::lock_guard guard(Lock);
        auto found = Readied.find(directory);
        if (found == Readied.end()) {
            MaybeError error = make ? makeDirectories(directory, 0755, &Created) : std::nullopt;
            if (!error) {
                removeLeftovers(directory, [&](std::string_view prefix) { return Planned.planned(directory, prefix); });
            }
            found = Readied.emplace(directory, error).first;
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
    const std::vector<AudioFile>& Files;
    const std::vector<PlannedConversion>& Plan;
    const Config& Settings;
    Report* ReportTo;
    const FileConverter& Convert;
    const PrunePlan* Prune;
    WorkQueue& Queue;
    BatchState State;
    OriginalRemover Remover{Durability::EachDirectory};
    std::mutex RemoverLock;
    TargetNaming Naming = targetNaming(Settings);
    EncoderSettings Encoding = encoderSettingsOf(Settings);
    // -delete, decided here alone: each original goes right after its target, which is on disk
    // before it takes its name; otherwise the originals converted are kept for the question.
    bool RemoveOriginals = Settings.DeleteOriginal;
    TargetDirectories Directories{PlannedTemporaries{Files, Naming}};
    std::vector<uint8_t> Reported = std::vector<uint8_t>(Files.size()); // By file, from any worker.
    MaybeError ReportError;                                             // The first write that failed.
    ListLengths Lengths = unreadLengths(Files.size());
    // By orphan, under the state's lock: a move from it failed.
    std::vector<uint8_t> KeptOrphans = std::vector<uint8_t>(Prune ? Prune->Orphans.size() : 0);
    RunContext Context; // A next batch in this process starts with its own.
    // Standard output stays what it is for the run: a file or pipe is not asked its width each time.
    bool ProgressOnTerminal = isTerminal(STDOUT_FILENO);

    // The parts a batch works from; the rest follows from them.
    Batch(const std::vector<AudioFile>& files, const std::vector<PlannedConversion>& plan, const Config& config,
          Report* report, const FileConverter& convert, const PrunePlan* prune, WorkQueue& queue)
        : Files(files), Plan(plan), Settings(config), ReportTo(report), Convert(convert), Prune(prune), Queue(queue)
    {
    }

    void writeReport(size_t index, const FileOutcome& outcome)
    {
        Reported[index] = 1;
        if (!ReportTo) {
            return;
        }
        MaybeError error = reportOutcome(*ReportTo, outcome);
        std::lock_guard guard(State.Lock);
        if (error && !ReportError) {
            ReportError = error;
        }
    }

    void record(const AudioFile& file, const MaybeError& result)
    {
        std::lock_guard guard(State.Lock);
        if (result) {
            State.Errors.push_back(Error{"failed to convert " + file.Path + ": " + result->Text});
            ++State.Counts.Failed;
        } else {
            ++State.Counts.Completed;
        }
        if (!Settings.Verbose) {
            auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - State.Start);
            // Asked each time, as the terminal may be resized while the batch runs.
            std::optional<size_t> columns = ProgressOnTerminal ? terminalColumns(STDOUT_FILENO) : std::nullopt;
            writeStdout(columns ? progressLineFitted(State.Counts, elapsed.count(), file.Path, *columns)
                                : progressLine(State.Counts, elapsed.count(), file.Path));
        }
    }

    // A file moved or renamed costs a copy of its earlier target. Should the copy fail, the file is
    // encoded after all, and the earlier target stays for a later run to copy.
    TargetResult convertOrMove(size_t index, const std::string& target, Publishing publishing, bool& moved)
    {
        const AudioFile& file = Files[index];
        HeaderLook stated = statedLength(Lengths, file, index);
        if (const PlannedMove* move = Prune ? moveOf(*Prune, static_cast<uint32_t>(index)) : nullptr) {
            const OrphanTarget& from = Prune->Orphans[move->From];
            EarlierTarget earlier{from.Removal.Target, from.Removal.Fingerprint, from.SourceSize,
                                  from.SourceModifiedNs};
            TargetResult copied = moveTarget(earlier, file.Path, target, Encoding, publishing, stated.Length, Context);
            if (!copied.Error || copied.Interrupted) {
                moved = !copied.Error && !copied.Interrupted;
                return copied;
            }
            std::lock_guard guard(State.Lock);
            KeptOrphans[move->From] = 1;
        }
        if (Settings.Verbose) {
            writeDetail(file.Path, target, Settings);
        }
        return Convert(file.Path, target, Encoding, publishing, stated, Context);
    }

    // After the batch: the orphans go, their failures join the batch's.
    void pruneAfterward()
    {
        PruneResult pruned = pruneOrphans(*Prune, KeptOrphans, Settings.OutputDir, ReportTo);
        writeStdout("Removed " + std::to_string(pruned.Removed) + " targets whose originals are gone\n");
        State.Errors.insert(State.Errors.end(), pruned.Errors.begin(), pruned.Errors.end());
        if (pruned.ReportError && !ReportError) {
            ReportError = pruned.ReportError;
        }
    }

    MaybeError removeOriginal(const OriginalWithTarget& converted)
    {
        std::lock_guard guard(RemoverLock);
        return Remover.remove(converted);
    }

    void convertTask(size_t index)
    {
        const AudioFile& file = Files[index];
        std::string target = getOutputPath(file.Path, Naming);
        if (Settings.Verbose) {
            writeStdout("Converting: " + file.Path + " -> " + target + "\n");
        }
        MaybeError result = refusalText(Plan[index], target, Files);
        FileOutcome outcome{file.Path, target, result ? Outcome::Refused : Outcome::Converted};
        std::optional<std::string> source = result ? refusalSource(Plan[index], target, Files) : std::nullopt;
        if (source) {
            outcome.Source = *source;
        }
        if (!result) {
            result = Directories.ready(target, Naming.KeepTree && Naming.OutputDir != ".");
        }
        bool copy = isCopy(file.Path, Naming);
        OriginalWithTarget converted{file.Path, target, 0, 0, !copy};
        TargetResult conversion;
        Clock::time_point begun = Clock::now();
        if (!result) {
            // Only what the plan judged: a file that came into being since may be another run's target.
            Publishing publishing{Plan[index].Replaces, RemoveOriginals};
            conversion = copy ? copyAsIs(file.Path, target, publishing, Context.Temporaries)
                              : convertOrMove(index, target, publishing, outcome.Moved);
            outcome.Seconds = secondsSince(begun);
            // Cut short by the signal (its encoder got it too): only its temporary went.
            if (conversion.Interrupted) {
                outcome.Kind = Outcome::Interrupted;
                writeReport(index, outcome);
                std::lock_guard guard(State.Lock);
                State.UnfinishedFiles.push_back({target, conversion.Error});
                return;
            }
            result = conversion.Error;
            outcome.CoverLeftOut = conversion.CoverLeftOut;
            outcome.Loudness = conversion.Loudness;
            converted.OriginalFingerprint = fingerprintOf(conversion.Input);
            converted.TargetFingerprint = fingerprintOf(conversion.Target);
        }
        record(file, result);
        if (result) {
            outcome.Kind = outcome.Kind == Outcome::Refused ? Outcome::Refused : Outcome::Failed;
            outcome.Error = result->Text;
            outcome.EncoderLog = conversion.EncoderLog;
            writeReport(index, outcome);
            return;
        }
        MaybeError removal = RemoveOriginals ? removeOriginal(converted) : MaybeError{};
        outcome.OriginalRemoved = RemoveOriginals && !removal;
        if (removal) {
            outcome.Error = removal->Text;
        }
        writeReport(index, outcome);
        std::lock_guard guard(State.Lock);
        if (removal) {
            State.Errors.push_back(Error{"failed to delete original " + file.Path + ": " + removal->Text});
        } else if (!RemoveOriginals) {
            State.Converted.push_back(
                {static_cast<uint32_t>(index), converted.OriginalFingerprint, converted.TargetFingerprint});
        }
    }

    // What the workers never reached: up to date, or left when an interrupt came.
    void reportTheRest()
    {
        for (size_t i = 0; i < Files.size(); ++i) {
            if (Plan[i].InShare && !Reported[i]) {
                writeReport(i, {Files[i].Path, getOutputPath(Files[i].Path, Naming),
                                Plan[i].UpToDate ? Outcome::UpToDate : Outcome::Interrupted});
            }
        }
    }

    void work(Clock::time_point headStartEnd)
    {
        Queue.awaitReorder(headStartEnd);
        while (interruptSignal() == 0) {
            std::optional<uint32_t> index = Queue.takeNext();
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
        for (size_t i = 0; i < Files.size(); ++i) {
            if (interruptSignal() != 0 || Queue.allTaken()) {
                return;
            }
            // Only the files this run encodes are worth a read: not another share's, not one up to
            // date, not a copy.
            readNextLength(Lengths, Files, Plan[i].InShare && !Plan[i].UpToDate && !isCopy(Files[i].Path, Naming));
        }
        Queue.reorderRemaining(Lengths.Seconds);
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
    std::erase_if(order, [&](uint32_t i) { return !plan[i].InShare || plan[i].UpToDate; });
    return order;
}

} // namespace

BatchResult convertFiles(const std::vector<AudioFile>& files, const std::vector<PlannedConversion>& plan,
                         const Config& config, Report* report, const FileConverter& convert, const PrunePlan* prune)
{
    WorkQueue queue(workOrder(files, plan));
    Batch batch(files, plan, config, report, convert, prune, queue);
    size_t left = queue.size();
    if (targetsInOneFolder(batch.Naming) && left > 0) {
        // Opened once for every temporary, not once a file.
        batch.Context.Temporaries.Folder = holdDirectory(batch.Naming.OutputDir);
    }
    if (!batch.RemoveOriginals) {
        batch.State.Converted.reserve(left); // Once, rather than twice the list while it grows.
    }
    batch.State.Counts.Total = static_cast<int64_t>(left);
    batch.State.Start = Clock::now();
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
    removeEmptyDirectories(batch.Directories.Created);
    batch.reportTheRest();
    if (prune && interruptSignal() == 0) {
        batch.pruneAfterward();
    }
    BatchResult result{std::nullopt, std::move(batch.State.UnfinishedFiles), std::move(batch.State.Converted)};
    std::sort(result.Converted.begin(), result.Converted.end(),
              [](const KeptOriginal& a, const KeptOriginal& b) { return a.Index < b.Index; });
    std::sort(result.UnfinishedFiles.begin(), result.UnfinishedFiles.end(),
              [](const Unfinished& a, const Unfinished& b) { return a.Target < b.Target; });
    if (batch.ReportError) {
        batch.State.Errors.push_back(Error{"failed to write the report: " + batch.ReportError->Text});
    }
    if (!batch.State.Errors.empty()) {
        result.Error = Error{"conversion errors: " + formatErrorList(batch.State.Errors)};
    }
    return result;
}
