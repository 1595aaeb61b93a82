#include "encoder/temporary.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/file_ops.h"
#include "support/path_rules.h"
#include "support/process_id.h"
#include "support/system_error.h"
#include "support/utf8.h"

namespace {

constexpr std::string_view marker = ".kalvon-";
constexpr std::string_view suffix = ".opus";
constexpr size_t idRoom = 24; // Kept for the id, so that a name's cut does not depend on it.
constexpr int nameAttempts = 100;
constexpr time_t leftoverAge = 60; // Seconds unchanged before a leftover may go.

// Digits as std::to_string writes a positive number: no sign, no leading zero.
bool isWrittenNumber(std::string_view digits, size_t mostDigits)
{
    return !digits.empty() && digits.size() <= mostDigits && digits[0] != '0' &&
           digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// An id as nextId writes it: "<pid>-<count>".
bool isId(std::string_view id)
{
    size_t dash = id.find('-');
    return dash != std::string_view::npos && isWrittenNumber(id.substr(0, dash), 10) &&
           isWrittenNumber(id.substr(dash + 1), 20);
}

// The prefix of a name of exactly the form temporaryName makes; empty for any other name.
std::string_view leftoverPrefix(std::string_view name)
{
    if (!name.starts_with('.') || !name.ends_with(suffix)) {
        return {};
    }
    std::string_view withoutSuffix = name.substr(0, name.size() - suffix.size());
    size_t marked = withoutSuffix.rfind(marker); // The id holds no ".".
    if (marked == std::string_view::npos || !isId(withoutSuffix.substr(marked + marker.size()))) {
        return {};
    }
    return name.substr(0, marked + marker.size());
}

// Whether name in directory still holds the file that was opened: only then is it ours to rename
// or remove.
bool nameHolds(int directory, const std::string& name, const FileIdentity& opened)
{
    struct stat named {};
    return fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(identityOf(named), opened);
}

// A leftover whose lock nobody holds was left by a run that is gone. Its age is asked first, so
// that a temporary too young to have been locked yet is never locked here, which would make its
// own lock fail.
void removeIfAbandoned(int directory, const std::string& name)
{
    UniqueFd fd(openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd || fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_mtim.tv_sec > time(nullptr) - leftoverAge) {
        return;
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && nameHolds(directory, name, identityOf(opened))) {
        unlinkat(directory, name.c_str(), 0);
    }
}

std::string nextId(RunTemporaries& temporaries)
{
    return std::to_string(ownProcessId()) + "-" + std::to_string(++temporaries.Count);
}

// Gives the locked unnamed file the first free name among the target's temporaries.
bool nameUnnamed(int fd, int directory, std::string_view targetName, RunTemporaries& temporaries, std::string& name)
{
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        name = temporaryName(targetName, nextId(temporaries));
        // By the descriptor where the kernel lets its opener link it (Linux 6.10, or with
        // CAP_DAC_READ_SEARCH): no walk through /proc.
        int linked = linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH);
        if (linked != 0 && errno != EEXIST) {
            std::string self = "/proc/self/fd/" + std::to_string(fd);
            linked = linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW);
        }
        if (linked == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// Where there are no unnamed files: the first free name, created exclusively and locked at once.
MaybeError createNamed(Temporary& made, std::string_view targetName, const std::string& target,
                       RunTemporaries& temporaries)
{
    // Another host may run with our pid in a shared directory: take the next id then.
    for (int attempt = 0; attempt < nameAttempts && !made.Fd; ++attempt) {
        made.Name = temporaryName(targetName, nextId(temporaries));
        made.Fd.reset(openat(made.Directory, made.Name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
        if (!made.Fd && errno != EEXIST) {
            break;
        }
    }
    if (!made.Fd) {
        return systemError("open", target, errno);
    }
    if (flock(made.Fd.get(), LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        unlinkat(made.Directory, made.Name.c_str(), 0);
        return systemError("flock", target, error);
    }
    return std::nullopt;
}

// A directory swapped since it was held is followed, as the encoder, given the path, follows it.
bool stillLeadsTo(const std::string& directory, const HeldDirectory& held)
{
    if (!held.Fd) {
        return false;
    }
    Result<FileIdentity> now = identityAt(directory);
    return !now.error() && sameFile(now.value(), held.Identity);
}

} // namespace

bool isTemporaryName(std::string_view name)
{
    return !leftoverPrefix(name).empty();
}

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

std::string temporaryName(std::string_view targetName, std::string_view id)
{
    std::string name = temporaryPrefix(targetName);
    name.append(id).append(suffix);
    return name;
}

int makeUnnamedFile(int directory)
{
    return openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
}

HeldDirectory holdDirectory(const std::string& directory)
{
    HeldDirectory held{openDirectory(directory), {}};
    Result<FileIdentity> identity = identityOfOpen(held.Fd.get(), directory);
    if (identity.error()) {
        held.Fd.reset();
    } else {
        held.Identity = identity.value();
    }
    return held;
}

Result<Temporary> createTemporary(const std::string& target, RunTemporaries& temporaries, MakeUnnamed makeUnnamed)
{
    Temporary made;
    std::string directory = directoryPart(target);
    if (stillLeadsTo(directory, temporaries.Folder)) {
        made.Directory = temporaries.Folder.Fd.get();
    } else {
        made.OwnDirectory = openDirectory(directory);
        if (!made.OwnDirectory) {
            return systemError("open", target, errno);
        }
        made.Directory = made.OwnDirectory.get();
    }
    std::string_view targetName = lastElement(target);
    UniqueFd unnamed(makeUnnamed(made.Directory));
    if (unnamed && flock(unnamed.get(), LOCK_EX | LOCK_NB) == 0 &&
        nameUnnamed(unnamed.get(), made.Directory, targetName, temporaries, made.Name)) {
        made.Fd = std::move(unnamed);
    } else if (MaybeError error = createNamed(made, targetName, target, temporaries)) {
        // Also where unnamed files cannot be named (no /proc): the named way tells the reason, if any.
        return *error;
    }
    made.Path = joinPath(directory, made.Name);
    return made;
}

void removeLeftovers(const std::string& directory, const PlannedPrefix& planned)
{
    UniqueFd opened = openDirectory(directory);
    if (!opened) {
        return;
    }
    auto leftover = [](std::string_view name) { return !leftoverPrefix(name).empty(); };
    for (const std::string& name : namesIn(opened.get(), leftover)) {
        if (planned(leftoverPrefix(name))) {
            removeIfAbandoned(opened.get(), name);
        }
    }
}

MaybeError discardTemporary(Temporary& temporary)
{
    Result<FileIdentity> opened = identityOfOpen(temporary.Fd.get(), temporary.Path);
    if (opened.error() || !nameHolds(temporary.Directory, temporary.Name, opened.value())) {
        return std::nullopt; // No longer ours to remove.
    }
    if (unlinkat(temporary.Directory, temporary.Name.c_str(), 0) != 0 && errno != ENOENT) {
        return systemError("remove", temporary.Path, errno);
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

Result<FileIdentity> publishTemporary(Temporary& temporary, const std::string& target, const MayReplace& mayReplace,
                                      bool durable)
{
    Result<FileIdentity> opened = identityOfOpen(temporary.Fd.get(), target);
    if (opened.error()) {
        return opened;
    }
    if (!nameHolds(temporary.Directory, temporary.Name, opened.value())) {
        return Error{"output " + target + " was replaced while it was written"};
    }
    std::string targetName(lastElement(target));
    // On disk before it takes the name where something stands on it: an original about to go, or
    // an earlier target, which a crash must not leave replaced by a hole. A new name alone costs
    // no sync: after a crash it is either missing or not whole, and a later run sees which.
    if (durable && fsync(temporary.Fd.get()) != 0) {
        return systemError("fsync", target, errno);
    }
    // The rename that replaces nothing is the look at the name: one more only where it stands.
    int renamed = renameWithoutReplacing(temporary.Directory, temporary.Name, targetName);
    int renameError = renamed == 0 ? 0 : errno;
    if (renameError == EEXIST && mayReplace()) {
        if (!durable && fsync(temporary.Fd.get()) != 0) {
            return systemError("fsync", target, errno);
        }
        renamed = renameat(temporary.Directory, temporary.Name.c_str(), temporary.Directory, targetName.c_str());
        renameError = renamed == 0 ? 0 : errno;
    }
    if (renameError == EEXIST) {
        return Error{"target " + target + " already exists"};
    }
    if (renameError != 0) {
        return systemError("rename", target, renameError);
    }
    return opened;
}
