// The report's file (see report.h): its locked temporary, the removal of those killed runs left, and
// the rename over FILE.
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/report.h"
#include "support/file_ops.h"
#include "support/output.h"
#include "support/process_id.h"
#include "support/system_error.h"

namespace {

// As std::to_string writes a positive number: digits, the first of them no zero.
bool isWrittenNumber(std::string_view text)
{
    return !text.empty() && text[0] != '0' && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The names a report of this name is written under: the prefix, a pid, and "-N" where another
// host's run had taken that. A user's file beside the report is no leftover of ours.
bool isTemporaryOf(std::string_view entry, std::string_view prefix)
{
    if (!entry.starts_with(prefix)) {
        return false;
    }
    std::string_view id = entry.substr(prefix.size());
    size_t dash = id.find('-');
    return isWrittenNumber(id.substr(0, dash)) &&
           (dash == std::string_view::npos || isWrittenNumber(id.substr(dash + 1)));
}

// Whether name in directory still holds the file open as fd.
bool nameHolds(int directory, const std::string& name, int fd)
{
    struct stat named {};
    struct stat opened {};
    return fstat(fd, &opened) == 0 && fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// A run holds its temporary locked until it has taken the report's name: one that nobody holds
// was left by a run that was killed.
void removeAbandoned(int directory, std::string_view prefix)
{
    auto isLeftover = [&](std::string_view name) { return isTemporaryOf(name, prefix); };
    for (const std::string& name : namesIn(directory, isLeftover)) {
        UniqueFd fd(openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (fd && flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
            nameHolds(directory, name, fd.get())) {
            unlinkat(directory, name.c_str(), 0);
        }
    }
}

// Locked, where the file system can lock, and still under its name: between the create and the
// lock another run's sweep may have taken it for a leftover.
bool lockedUnderName(int directory, const std::string& name, int fd)
{
    bool heldByAnother = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    return !heldByAnother && nameHolds(directory, name, fd);
}

MaybeError writeLine(Report& report, std::string_view line)
{
    MaybeError error = writeWhole(report.Fd.get(), line, report.TemporaryPath);
    if (error && !report.Failure) {
        report.Failure = error;
    }
    return error;
}

// The summary, the data on disk (a crash must not leave FILE replaced by a hole), then the name,
// taken while the lock still holds off other runs' sweeps.
MaybeError completeTemporary(Report& report)
{
    if (MaybeError error = writeLine(report, summaryLine(report.Counts, report.OriginalsRemoved))) {
        return error;
    }
    if (fsync(report.Fd.get()) != 0) {
        return systemError("fsync", report.TemporaryPath, errno);
    }
    // A link at FILE is replaced, not followed; so is whatever else took the name meanwhile.
    int directory = report.Place.Directory.get();
    if (renameat(directory, report.TemporaryName.c_str(), directory, report.Place.Name.c_str()) != 0) {
        return systemError("rename", report.Place.Path, errno);
    }
    report.Fd.reset(); // Every write is on disk: closing has nothing left to fail on.
    return std::nullopt;
}

} // namespace

MaybeError openReport(Report& report, ReportPlace place)
{
    report.Place = std::move(place);
    int directory = report.Place.Directory.get();
    std::string prefix = "." + report.Place.Name + ".kalvon-";
    removeAbandoned(directory, prefix);
    prefix += std::to_string(ownProcessId());
    // Another host may run with our pid beside a shared report: take the next name then. Made
    // exclusively, it is never reached through a link nor another's file.
    int openError = EEXIST;
    for (int attempt = 0; attempt < 100 && !report.Fd; ++attempt) {
        report.TemporaryName = attempt == 0 ? prefix : prefix + "-" + std::to_string(attempt);
        UniqueFd fd(openat(directory, report.TemporaryName.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
        if (!fd && errno != EEXIST) {
            openError = errno;
            break;
        }
        if (fd && lockedUnderName(directory, report.TemporaryName, fd.get())) {
            report.Fd = std::move(fd);
        }
    }
    const std::string& path = report.Place.Path;
    report.TemporaryPath = path.substr(0, path.rfind('/') + 1) + report.TemporaryName;
    if (!report.Fd) {
        return systemError("open", report.TemporaryPath, openError);
    }
    return std::nullopt;
}

MaybeError reportOutcome(Report& report, const FileOutcome& file)
{
    std::string line = reportLine(file);
    std::lock_guard guard(report.Lock);
    ++report.Counts[static_cast<size_t>(file.Kind)];
    report.OriginalsRemoved += file.OriginalRemoved ? 1 : 0;
    return writeLine(report, line);
}

MaybeError reportRemoval(Report& report, std::string_view input, std::string_view target, const MaybeError& removal)
{
    std::string line = removalLine(input, target, removal);
    std::lock_guard guard(report.Lock);
    report.OriginalsRemoved += removal ? 0 : 1;
    return writeLine(report, line);
}

MaybeError reportPruned(Report& report, std::string_view target, std::string_view source)
{
    std::string line = prunedLine(target, source);
    std::lock_guard guard(report.Lock);
    ++report.Counts[static_cast<size_t>(Outcome::Pruned)];
    return writeLine(report, line);
}

MaybeError finishReport(Report& report)
{
    std::lock_guard guard(report.Lock);
    MaybeError error = report.Failure ? report.Failure : completeTemporary(report);
    if (error) {
        report.Fd.reset();
        unlinkat(report.Place.Directory.get(), report.TemporaryName.c_str(), 0);
    }
    return error;
}
