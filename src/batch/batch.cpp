#include "batch/batch.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "batch/original_removal.h"
#include "batch/progress.h"
#include "batch/target_plan.h"
#include "batch/work_order.h"
#include "discovery/output_path.h"
#include "discovery/path_rules.h"
#include "encoder/convert_file.h"
#include "support/file_ops.h"
#include "support/format.h"
#include "support/interrupt.h"
#include "support/output.h"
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
    std::vector<Converted> converted;
    ProgressCounts counts;
    Clock::time_point start;
};

struct Batch {
    const std::vector<AudioFile>& files;
    const Config& config;
    std::vector<PlannedConversion> plan;
    WorkQueue queue;
    BatchState state;
    OriginalRemover remover;
    std::mutex removerLock;
    TargetNaming naming = targetNaming(config);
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
            writeStdout(progressLine(state.counts, elapsed.count(), file.Path));
        }
    }

    MaybeError removeOriginal(const ConvertedFile& converted)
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
        ConvertedFile converted{file.Path, target, {}, {}};
        if (!result) {
            Conversion conversion = convertFile(file.Path, target, config, replacesEarlierTargets(naming),
                                                statedLength(lengths, file, index));
            // Cut short by the signal (its encoder got it too): only its temporary went.
            if (conversion.interrupted) {
                std::lock_guard guard(state.lock);
                state.unfinished.push_back({target, conversion.error});
                return;
            }
            result = conversion.error;
            converted.OriginalIdentity = conversion.input;
            converted.TargetIdentity = conversion.target;
        }
        record(file, result);
        if (result) {
            return;
        }
        MaybeError removal = config.DeleteOriginal ? removeOriginal(converted) : MaybeError{};
        std::lock_guard guard(state.lock);
        if (removal) {
            state.errors.push_back(Error{"failed to delete original " + file.Path + ": " + removal->text});
        } else if (!config.DeleteOriginal) {
            state.converted.push_back(
                {static_cast<uint32_t>(index), converted.OriginalIdentity, converted.TargetIdentity});
        }
    }

    void work(Clock::time_point headStartEnd)
    {
        awaitReorder(queue, headStartEnd);
        while (interruptSignal() == 0) {
            std::optional<uint32_t> index = takeNext(queue);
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
            if (interruptSignal() != 0 || allTaken(queue)) {
                return;
            }
            readNextLength(lengths, files);
        }
        reorderRemaining(queue, lengths.seconds);
    }
};

size_t workerCount(int64_t threads, size_t files)
{
    uint64_t wanted = threads >= 1 ? static_cast<uint64_t>(threads) : static_cast<uint64_t>(usableProcessors());
    return static_cast<size_t>(std::min<uint64_t>(wanted, files));
}

} // namespace

BatchResult convertFiles(const std::vector<AudioFile>& files, const Config& config)
{
    if (MaybeError error = makeDirectories(config.OutputDir, 0755)) {
        return {Error{"failed to create output directory: " + error->text}, {}, {}};
    }
    Batch batch{files, config, planTargets(files, config), {}, {}, OriginalRemover{Durability::EachDirectory}, {}};
    batch.queue.order = longestFirst(files);
    batch.state.counts.total = static_cast<int64_t>(files.size());
    batch.state.start = Clock::now();
    // Workers share the queue, so a task that gets no thread of its own only finds it empty
    // (the reordering then has nothing left to reorder).
    size_t workers = workerCount(config.Threads, files.size());
    bool reorder = workers < files.size();
    Clock::time_point headStartEnd = Clock::now() + (reorder ? headStart : Clock::duration{0});
    runOnThreads(workers + (reorder ? 1 : 0),
                 [&](size_t task) { task < workers ? batch.work(headStartEnd) : batch.refineOrder(); });
    if (!config.Verbose) {
        writeStdout("\n");
    }
    BatchResult result{std::nullopt, std::move(batch.state.unfinished), std::move(batch.state.converted)};
    std::sort(result.converted.begin(), result.converted.end(),
              [](const Converted& a, const Converted& b) { return a.Index < b.Index; });
    std::sort(result.unfinished.begin(), result.unfinished.end(),
              [](const Unfinished& a, const Unfinished& b) { return a.Target < b.Target; });
    if (!batch.state.errors.empty()) {
        result.error = Error{"conversion errors: " + formatErrorList(batch.state.errors)};
    }
    return result;
}
