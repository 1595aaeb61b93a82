#include "encoder/temporary.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "discovery/path_rules.h"
#include "support/system_error.h"
#include "support/utf8.h"

namespace {

constexpr std::string_view marker = ".kalvon-";
constexpr std::string_view suffix = ".opus";
constexpr size_t idRoom = 24; // Kept for the id, so that a name's cut does not depend on it.

// The name up to the id, the same for every temporary of one target.
std::string temporaryPrefix(std::string_view targetName)
{
    std::string_view stem = targetName.substr(0, targetName.rfind('.'));
    size_t room = NAME_MAX - 1 - marker.size() - idRoom - suffix.size();
    size_t kept = 0;
    while (kept < stem.size()) {
        size_t length = std::max<size_t>(validSequenceLength(stem.substr(kept)), 1);
        if (kept + length > room) {
            break;
        }
        kept += length;
    }
    std::string prefix(".");
    prefix.append(stem.substr(0, kept)).append(marker);
    return prefix;
}

// Whether name in directory still holds the file that was opened: only then is it ours to rename
// or remove.
bool nameHolds(int directory, const std::string& name, const FileIdentity& opened)
{
    struct stat named {};
    return fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(identityOf(named), opened);
}

// A temporary whose lock nobody holds was left by a run that is gone.
void removeIfAbandoned(int directory, const std::string& name)
{
    UniqueFd fd(openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (fd && flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
        nameHolds(directory, name, identityOf(opened))) {
        unlinkat(directory, name.c_str(), 0);
    }
}

void removeAbandoned(int directory)
{
    UniqueFd listed(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* stream = listed ? fdopendir(listed.get()) : nullptr;
    if (stream == nullptr) {
        return;
    }
    listed.release(); // The stream owns it now.
    std::vector<std::string> names;
    while (dirent* entry = readdir(stream)) {
        if (isTemporaryName(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(stream);
    for (const std::string& name : names) {
        removeIfAbandoned(directory, name);
    }
}

// Each directory is swept once a run, before its first temporary is made.
void sweepOnce(int directory)
{
    static std::mutex lock;
    static std::set<std::pair<dev_t, ino_t>> swept;
    struct stat info {};
    if (fstat(directory, &info) != 0) {
        return;
    }
    std::lock_guard guard(lock);
    if (swept.insert({info.st_dev, info.st_ino}).second) {
        removeAbandoned(directory);
    }
}

std::string nextId()
{
    static std::atomic<uint64_t> count{0};
    return std::to_string(getpid()) + "-" + std::to_string(++count);
}

} // namespace

bool isTemporaryName(std::string_view name)
{
    return name.starts_with('.') && name.ends_with(suffix) && name.find(marker) != std::string_view::npos;
}

std::string temporaryName(std::string_view targetName, std::string_view id)
{
    std::string name = temporaryPrefix(targetName);
    name.append(id).append(suffix);
    return name;
}

Result<Temporary> createTemporary(const std::string& target)
{
    Temporary made;
    std::string directory = directoryPart(target);
    made.directory.reset(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!made.directory) {
        return systemError("open", target, errno);
    }
    sweepOnce(made.directory.get());
    std::string_view targetName = lastElement(target);
    // Another host may run with our pid in a shared directory: take the next id then.
    for (int attempt = 0; attempt < 100; ++attempt) {
        made.name = temporaryName(targetName, nextId());
        made.fd.reset(openat(made.directory.get(), made.name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
        if (made.fd || errno != EEXIST) {
            break;
        }
    }
    if (!made.fd) {
        return systemError("open", target, errno);
    }
    flock(made.fd.get(), LOCK_EX | LOCK_NB);
    made.path = joinPath(directory, made.name);
    return made;
}

MaybeError discardTemporary(Temporary& temporary)
{
    Result<FileIdentity> opened = identityOfOpen(temporary.fd.get(), temporary.path);
    if (opened.error() || !nameHolds(temporary.directory.get(), temporary.name, opened.value())) {
        return std::nullopt; // No longer ours to remove.
    }
    if (unlinkat(temporary.directory.get(), temporary.name.c_str(), 0) != 0 && errno != ENOENT) {
        return systemError("remove", temporary.path, errno);
    }
    return std::nullopt;
}

namespace {

// renameat2's no-replace, or a hard link where the file system has not got it (NFS).
int renameWithoutReplacing(int directory, const std::string& from, const std::string& to)
{
    if (renameat2(directory, from.c_str(), directory, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    if (linkat(directory, from.c_str(), directory, to.c_str(), 0) != 0) {
        return -1;
    }
    unlinkat(directory, from.c_str(), 0);
    return 0;
}

} // namespace

Result<FileIdentity> publishTemporary(Temporary& temporary, const std::string& target, bool replace, bool durable)
{
    Result<FileIdentity> opened = identityOfOpen(temporary.fd.get(), target);
    if (opened.error()) {
        return opened;
    }
    if (!nameHolds(temporary.directory.get(), temporary.name, opened.value())) {
        return Error{"output " + target + " was replaced while it was written"};
    }
    std::string targetName(lastElement(target));
    // On disk before it takes the name where something stands on it: an original about to go, or
    // an earlier target, which a crash must not leave replaced by a hole. A new name alone costs
    // no sync: after a crash it is either missing or not whole, and a later run sees which.
    struct stat earlier {};
    bool replacing =
        replace && fstatat(temporary.directory.get(), targetName.c_str(), &earlier, AT_SYMLINK_NOFOLLOW) == 0;
    if ((durable || replacing) && fsync(temporary.fd.get()) != 0) {
        return systemError("fsync", target, errno);
    }
    int renamed = replace ? renameat(temporary.directory.get(), temporary.name.c_str(), temporary.directory.get(),
                                     targetName.c_str())
                          : renameWithoutReplacing(temporary.directory.get(), temporary.name, targetName);
    if (renamed != 0) {
        return errno == EEXIST ? Error{"target " + target + " already exists"} : systemError("rename", target, errno);
    }
    return opened;
}
