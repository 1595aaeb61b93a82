/*
 * Opens files for reading and reads them at given offsets. openRegularFile builds on ReadOnlyFile,
 * checks what was opened, and passes the descriptor on to its result.
 */
#include "support/read_only_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/system_error.h"

// Owner is declared before Fd in the class, so it is already initialised when Fd copies its
// number.
ReadOnlyFile::ReadOnlyFile(const std::string& path)
    : Owner(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)), Fd(Owner.get())
{
}

Result<size_t> readFullyAt(int fd, uint64_t offset, void* into, size_t length, const std::string& name)
{
    size_t filled = 0;
    while (filled < length) {
        ssize_t count =
            pread(fd, static_cast<char*>(into) + filled, length - filled, static_cast<off_t>(offset + filled));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return systemError("read", name, errno);
        }
        // The end of the file is no error: the caller learns of it from a count below length.
        if (count == 0) {
            break;
        }
        filled += static_cast<size_t>(count);
    }
    return filled;
}

bool namesRegularFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<RegularFile> openRegularFile(const std::string& path)
{
    ReadOnlyFile file(path);
    RegularFile opened;
    // fstat asks about the open descriptor, so the answer holds for the very file that will be
    // read, even if path is replaced meanwhile.
    if (file.Fd < 0 || fstat(file.Fd, &opened.Info) != 0 || !S_ISREG(opened.Info.st_mode)) {
        return std::nullopt;
    }
    opened.Size = static_cast<uint64_t>(opened.Info.st_size);
    // Without the move, file would close the descriptor on return.
    opened.Fd = std::move(file.Owner);
    return opened;
}
