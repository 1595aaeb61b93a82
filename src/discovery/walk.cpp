#include "discovery/walk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/file_ops.h"
#include "support/path_rules.h"
#include "support/system_error.h"
#include "support/threads.h"
#include "support/unique_fd.h"

namespace {

// Room for the names of a few thousand entries per read: a directory takes one or two reads.
// Left unfilled, so that only what a read fills takes memory.
constexpr size_t readSize = 256 * 1024;
using ReadBuffer = std::unique_ptr<char[]>;

ReadBuffer makeReadBuffer()
{
    return std::make_unique_for_overwrite<char[]>(readSize);
}

// The walk's helpers at most, beside the walk itself, and the reads each may have begun ahead of
// it: enough that a helper seldom waits for the walk to take one.
constexpr size_t maxHelpers = 7;
constexpr size_t aheadPerHelper = 8;

// One entry of a directory: where its name lies among the directory's names, and what
// examining it reported.
struct Entry {
    size_t NameStart = 0;
    size_t NameSize = 0;
    MaybeError ExamineError;
    EntryStatus Status;
};

// The names of one directory, each ended by a NUL for the system calls, and its entries.
struct Listing {
    std::string Names;
    std::vector<Entry> Entries;

    std::string_view name(const Entry& entry) const { return {Names.data() + entry.NameStart, entry.NameSize}; }
};

EntryStatus statusOf(const struct stat& info)
{
    return {info.st_mode, info.st_size, info.st_mtim, nodeOf(info)};
}

// Every name of the open directory at path but "." and "..".
MaybeError readNames(int directory, const std::string& path, char* buffer, Listing& listing)
{
    for (;;) {
        ssize_t filled = getdents64(directory, buffer, readSize);
        if (filled <= 0) {
            return filled == 0 ? MaybeError{} : systemError("readdirent", path, errno);
        }
        listing.Names.reserve(listing.Names.size() + static_cast<size_t>(filled));
        for (ssize_t offset = 0; offset < filled;) {
            const auto* record = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += record->d_reclen;
            std::string_view name = record->d_name;
            if (name != "." && name != "..") {
                listing.Entries.push_back({listing.Names.size(), name.size(), std::nullopt, {}});
                listing.Names.append(name).push_back('\0');
            }
        }
    }
}

// Examined relative to the open directory, which spares a lookup of the whole path; a path
// the system could not take as a whole is examined as a whole, so it fails as it should.
MaybeError examine(int directory, const std::string& prefix, std::string_view name, EntryStatus& status)
{
    struct stat info {};
    int result = 0;
    if (prefix.size() + name.size() < PATH_MAX) {
        result = fstatat(directory, name.data(), &info, AT_SYMLINK_NOFOLLOW);
    } else {
        result = lstat((prefix + std::string(name)).c_str(), &info);
    }
    if (result != 0) {
        return systemError("lstat", prefix + std::string(name), errno);
    }
    status = statusOf(info);
    return std::nullopt;
}

// One directory's names and its entries examined, by the walk itself or ahead of it.
struct DirectoryRead {
    std::string Path;     // As the walk formed it: its failures name it so.
    std::string ReadFrom; // What is opened: the root cleaned, any other directory its path.
    std::string Prefix;   // What the paths of its entries begin with.
    Listing Names;
    std::vector<std::string> Excluded; // The paths of its entries that exclude leaves out.
    MaybeError Failure;
};

// How every directory of one walk is read, on whichever thread.
struct DirectoryReader {
    const Exclusions& Exclude;
    bool KeepExcluded;
    size_t RootPrefixSize;

    // Drops what exclude leaves out before anything is examined: a folder left out may be one
    // that cannot be read or is not worth a look (a .Trashes).
    void leaveOutExcluded(DirectoryRead& read) const
    {
        if (Exclude.Names.empty() && Exclude.Paths.empty()) {
            return;
        }
        std::string below = read.Prefix.substr(RootPrefixSize);
        size_t folderSize = below.size();
        std::erase_if(read.Names.Entries, [&](const Entry& entry) {
            below.resize(folderSize);
            below.append(read.Names.name(entry));
            if (!isExcluded(Exclude, below)) {
                return false;
            }
            if (KeepExcluded) {
                read.Excluded.push_back(read.Prefix + std::string(read.Names.name(entry)));
            }
            return true;
        });
    }

    // Reads every name of the directory and examines each entry in sorted order, then closes
    // it: no directory stays open while its entries are walked.
    void readDirectory(DirectoryRead& read, char* buffer) const
    {
        UniqueFd directory = openDirectory(read.ReadFrom);
        if (!directory) {
            read.Failure = systemError("open", read.Path, errno);
            return;
        }
        read.Failure = readNames(directory.get(), read.Path, buffer, read.Names);
        if (read.Failure) {
            return;
        }
        leaveOutExcluded(read);
        Listing& listing = read.Names;
        std::sort(listing.Entries.begin(), listing.Entries.end(),
                  [&](const Entry& a, const Entry& b) { return listing.name(a) < listing.name(b); });
        for (Entry& entry : listing.Entries) {
            entry.ExamineError = examine(directory.get(), read.Prefix, listing.name(entry), entry.Status);
        }
    }
};

struct QueuedRead {
    DirectoryRead Read;
    std::vector<uint32_t> Place; // The indexes of the entries that lead to it: in walk order as they compare.
    bool Begun = false;          // By a helper, or by the walk itself.
    bool Ended = false;          // By the helper that began it.
};

// Reads the directories the walk is about to enter on helper threads, the nearest in walk
// order first, so that their entries (a system call each) are examined side by side. The walk
// takes each read when it gets there: it reads it itself when none has begun it, else reads the
// next ones until the helper that has it is done. A read begins only while fewer than
// aheadPerHelper a helper that the walk needs before it are begun and not yet taken, so that few
// listings are held beside those of the walk's own path.
class ReadAhead {
public:
    ReadAhead(const DirectoryReader& reader, size_t helpers) : reader(reader), helpers(helpers) {}

    // A directory's reads, in walk order; null where an entry is not entered.
    void queue(const std::vector<std::shared_ptr<QueuedRead>>& reads)
    {
        if (helpers == 0) {
            return;
        }
        std::lock_guard guard(lock);
        // Taken from the back: the next one the walk needs goes last.
        std::copy_if(reads.rbegin(), reads.rend(), std::back_inserter(pending),
                     [](const std::shared_ptr<QueuedRead>& read) { return read != nullptr; });
        wake.notify_all();
    }

    // Once it returns, queued's read is done. While a helper has it, the walk reads the next
    // ones itself rather than wait.
    void finish(QueuedRead& queued, char* buffer)
    {
        std::unique_lock guard(lock);
        if (!queued.Begun) {
            queued.Begun = true;
            auto found = std::find_if(pending.rbegin(), pending.rend(),
                                      [&](const std::shared_ptr<QueuedRead>& read) { return read.get() == &queued; });
            if (found != pending.rend()) {
                pending.erase(std::next(found).base());
            }
            guard.unlock();
            reader.readDirectory(queued.Read, buffer);
            return;
        }
        while (!queued.Ended) {
            if (!readNext(guard, buffer)) {
                ended.wait(guard);
            }
        }
        std::erase_if(ahead, [&](const std::shared_ptr<QueuedRead>& read) { return read.get() == &queued; });
        wake.notify_one();
    }

    // A helper's part, until stop.
    void help()
    {
        ReadBuffer buffer = makeReadBuffer();
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return stopped || mayBegin(); });
            if (stopped) {
                return;
            }
            readNext(guard, buffer.get());
        }
    }

    // Also where the walk stopped early: what is not begun is left unread.
    void stop()
    {
        std::lock_guard guard(lock);
        stopped = true;
        pending.clear();
        wake.notify_all();
    }

private:
    const DirectoryReader& reader;
    size_t helpers;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable ended;
    std::vector<std::shared_ptr<QueuedRead>> pending; // Not begun; the next to be needed at the back.
    std::vector<std::shared_ptr<QueuedRead>> ahead;   // Begun ahead of the walk, not yet taken by it.
    bool stopped = false;

    // Whether the next read may begin: reads begun ahead that the walk needs later than it (begun
    // while nothing nearer was queued) do not hold it up.
    bool mayBegin() const
    {
        if (pending.empty()) {
            return false;
        }
        const std::vector<uint32_t>& next = pending.back()->Place;
        auto before = std::count_if(ahead.begin(), ahead.end(), [&](const auto& read) { return read->Place < next; });
        return static_cast<size_t>(before) < aheadPerHelper * helpers;
    }

    // Reads the next read the walk needs, when one may begin; called and returns with the lock held.
    bool readNext(std::unique_lock<std::mutex>& guard, char* buffer)
    {
        if (!mayBegin()) {
            return false;
        }
        std::shared_ptr<QueuedRead> queued = std::move(pending.back());
        pending.pop_back();
        queued->Begun = true;
        ahead.push_back(queued);
        guard.unlock();
        reader.readDirectory(queued->Read, buffer);
        guard.lock();
        queued->Ended = true;
        ended.notify_all();
        return true;
    }
};

struct Walker {
    bool Descend;
    const EntryVisitor& Visit;
    std::vector<std::string>* LeftOut;
    std::optional<NodeId> Output;
    ReadAhead& Ahead;
    ReadBuffer Buffer = makeReadBuffer();
    std::string Path; // The entry at hand; its directory's entries share all of it but the name.

    // The output directory (by identity, whatever it is called) is neither read nor visited.
    bool enters(const Entry& entry) const
    {
        return !entry.ExamineError && S_ISDIR(entry.Status.Mode) && Descend && entry.Status.Identity != Output;
    }

    // A read for each entry of the directory at place that the walk enters, null for the others.
    std::vector<std::shared_ptr<QueuedRead>> readsBelow(const DirectoryRead& read,
                                                        const std::vector<uint32_t>& place) const
    {
        std::vector<std::shared_ptr<QueuedRead>> reads(read.Names.Entries.size());
        for (size_t i = 0; i < reads.size(); ++i) {
            if (enters(read.Names.Entries[i])) {
                std::string entryPath = read.Prefix + std::string(read.Names.name(read.Names.Entries[i]));
                reads[i] = std::make_shared<QueuedRead>();
                reads[i]->Read.Path = entryPath;
                reads[i]->Read.ReadFrom = entryPath;
                reads[i]->Read.Prefix = entryPath + '/';
                reads[i]->Place = place;
                reads[i]->Place.push_back(static_cast<uint32_t>(i));
            }
        }
        return reads;
    }

    // Visits the directory at path, then walks its entries in sorted order.
    MaybeError enter(const EntryStatus& status, const DirectoryRead& read, const std::vector<uint32_t>& place)
    {
        if (LeftOut) {
            LeftOut->insert(LeftOut->end(), read.Excluded.begin(), read.Excluded.end());
        }
        MaybeError visitError = Visit(Path, &status, read.Failure);
        if (read.Failure || visitError) {
            return visitError;
        }
        std::vector<std::shared_ptr<QueuedRead>> reads = readsBelow(read, place);
        Ahead.queue(reads);
        for (size_t i = 0; i < reads.size(); ++i) {
            const Entry& entry = read.Names.Entries[i];
            Path.assign(read.Prefix).append(read.Names.name(entry));
            MaybeError error = walkEntry(entry, reads[i].get());
            reads[i].reset(); // Its listing is done with.
            if (error) {
                return error;
            }
        }
        return std::nullopt;
    }

    MaybeError walkEntry(const Entry& entry, QueuedRead* queued)
    {
        if (entry.ExamineError) {
            return Visit(Path, nullptr, entry.ExamineError);
        }
        if (queued) {
            Ahead.finish(*queued, Buffer.get());
            return enter(entry.Status, queued->Read, queued->Place);
        }
        if (S_ISDIR(entry.Status.Mode) && Descend) {
            return std::nullopt; // The output directory.
        }
        return Visit(Path, &entry.Status, std::nullopt);
    }
};

} // namespace

MaybeError walkTree(const std::string& root, bool descend, const Exclusions& exclude, const EntryVisitor& visit,
                    std::vector<std::string>* leftOut, std::optional<NodeId> output)
{
    struct stat info {};
    if (lstat(root.c_str(), &info) != 0) {
        return visit(root, nullptr, systemError("lstat", root, errno));
    }
    EntryStatus status = statusOf(info);
    if (!S_ISDIR(status.Mode)) {
        return visit(root, &status, std::nullopt);
    }
    // The root is read through its cleaned path, which its entries' paths begin with: the
    // system resolves "current/.." through the link, the paths listed do not.
    DirectoryRead rootRead{root, cleanPath(root), rootPrefix(root), {}, {}, std::nullopt};
    DirectoryReader reader{exclude, leftOut != nullptr, rootRead.Prefix.size()};
    ReadBuffer buffer = makeReadBuffer(); // The walk's own from here on.
    reader.readDirectory(rootRead, buffer.get());
    // Helpers only for a tree with folders below the root.
    auto entersFolder = [&](const Entry& entry) { return S_ISDIR(entry.Status.Mode) && descend; };
    bool deep = std::any_of(rootRead.Names.Entries.begin(), rootRead.Names.Entries.end(), entersFolder);
    size_t helpers = deep ? std::min(maxHelpers, usableProcessors() - 1) : 0;
    ReadAhead ahead(reader, helpers);
    Walker walker{descend, visit, leftOut, output, ahead, std::move(buffer), root};
    MaybeError result;
    runOnThreads(helpers + 1, [&](size_t task) {
        if (task > 0) {
            ahead.help();
            return;
        }
        result = walker.enter(status, rootRead, {});
        ahead.stop();
    });
    return result;
}
