/*
 * Flushes a file, a directory or a whole file system by path. The three functions differ just in
 * the flags and the system call they hand to onOpened, which opens, calls, reports and closes.
 */
#include "support/sync.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "support/system_error.h"
#include "support/unique_fd.h"

namespace {

// Runs call on path opened read-only; operation names the call in the error.
MaybeError onOpened(const char* operation, const std::string& path, int flags, int (*call)(int))
{
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | flags));
    if (!fd) {
        return systemError(operation, path, errno);
    }
    // The result, errno included, is built before fd closes, so the close cannot change the reason
    // reported.
    return call(fd.get()) == 0 ? MaybeError{} : systemError(operation, path, errno);
}

} // namespace

MaybeError syncFile(const std::string& path)
{
    return onOpened("fsync", path, 0, fsync);
}

MaybeError syncDirectory(const std::string& path)
{
    // O_DIRECTORY makes the open fail when path is something else.
    return onOpened("fsync", path, O_DIRECTORY, fsync);
}

MaybeError syncFileSystemOf(const std::string& path)
{
    return onOpened("syncfs", path, 0, syncfs);
}
