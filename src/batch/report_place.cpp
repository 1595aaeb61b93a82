#include "batch/report_place.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

#include "discovery/target_key.h"
#include "support/case_fold.h"
#include "support/file_ops.h"
#include "support/path_rules.h"
#include "support/system_error.h"

namespace {

// The directory that holds path's last element as the system resolves it: the text before the
// last "/", uncleaned, since "link/.." need not lead back to where the text says.
std::string holdingDirectory(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The report's name as the rename reaches it, and what stands there now.
struct ReportEntry {
    NodeId Directory;
    bool FoldsCase = false;
    std::string Name;           // Folded where the directory folds case.
    std::optional<NodeId> File; // A regular file at the name.
    bool HardLinked = false;    // That file has other names, which a file of the run may be.
};

// Only a path of the report's name can reach its entry, so the rest cost no system call.
bool reachesEntry(const ReportEntry& entry, const std::string& path)
{
    std::string_view name = lastElement(path);
    if (entry.FoldsCase ? foldCase(name) != entry.Name : name != entry.Name) {
        return false;
    }
    struct stat info {};
    return stat(holdingDirectory(path).c_str(), &info) == 0 && nodeOf(info) == entry.Directory;
}

bool reachesFile(const ReportEntry& entry, const std::string& path)
{
    struct stat info {};
    return entry.File && stat(path.c_str(), &info) == 0 && nodeOf(info) == *entry.File;
}

MaybeError refuseFilesOfTheRun(const ReportEntry& entry, const std::string& path, const std::vector<AudioFile>& files,
                               const TargetNaming& naming)
{
    for (const AudioFile& file : files) {
        // An input that is a link may lead to the report's file under any name.
        bool mayLeadThere = entry.HardLinked || !S_ISREG(file.Mode);
        if (reachesEntry(entry, file.Path) || (mayLeadThere && reachesFile(entry, file.Path))) {
            return Error{path + " is an input of this run"};
        }
    }
    for (const AudioFile& file : files) {
        std::string target = getOutputPath(file.Path, naming);
        if (reachesEntry(entry, target) || (entry.HardLinked && reachesFile(entry, target))) {
            return Error{path + " is a target of this run"};
        }
    }
    return std::nullopt;
}

Result<ReportEntry> entryOf(const ReportPlace& place)
{
    int directory = place.Directory.get();
    struct stat held {};
    if (fstatat(directory, place.Name.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            return systemError("lstat", place.Path, errno);
        }
    } else if (!S_ISREG(held.st_mode) && !S_ISLNK(held.st_mode)) {
        return Error{place.Path + " is not a regular file"};
    }
    struct stat info {};
    if (fstat(directory, &info) != 0) {
        return systemError("fstat", place.Path, errno);
    }
    ReportEntry entry{nodeOf(info), foldsCase(directory), place.Name, std::nullopt, false};
    if (entry.FoldsCase) {
        entry.Name = foldCase(entry.Name);
    }
    if (S_ISREG(held.st_mode)) {
        entry.File = nodeOf(held);
        entry.HardLinked = held.st_nlink > 1;
    }
    return entry;
}

} // namespace

Result<ReportPlace> placeReport(const std::string& path, const std::vector<AudioFile>& files,
                                const TargetNaming& naming)
{
    std::string name(lastElement(path));
    if (name.empty() || name == "." || name == "..") {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            return systemError("open", path, errno);
        }
        return Error{path + " is not a regular file"}; // A directory.
    }
    ReportPlace place{path, openDirectory(holdingDirectory(path)), name};
    if (!place.Directory) {
        return systemError("open", path, errno);
    }
    Result<ReportEntry> entry = entryOf(place);
    if (entry.error()) {
        return *entry.error();
    }
    if (MaybeError refusal = refuseFilesOfTheRun(entry.value(), path, files, naming)) {
        return *refusal;
    }
    return place;
}
