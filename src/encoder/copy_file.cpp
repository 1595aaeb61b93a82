/*
 * Makes a target by copying the input's bytes unchanged. copyAsIs obtains the input's identity and
 * a temporary, copyAside fills and checks that temporary, and settleTemporary then publishes or
 * discards it according to conversion.Error and any interrupt. copyBytes lets the kernel copy
 * where it can and otherwise goes through a buffer.
 */
#include "encoder/copy_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/interrupt.h"
#include "support/output.h"
#include "support/read_only_file.h"
#include "support/system_error.h"

namespace {

// What one call copies at most, so that an interrupt is seen within a moment.
constexpr size_t chunkSize = 8 << 20;

// Reads and writes, where the kernel cannot copy between these two files itself.
Result<size_t> copyThroughBuffer(int from, int to, std::vector<char>& buffer, const std::string& inputPath,
                                 const std::string& targetPath)
{
    // Allocates on the first call only: the caller keeps the buffer, so later resizes to the same
    // 128 KiB change nothing.
    buffer.resize(128 * 1024);
    ssize_t count = read(from, buffer.data(), buffer.size());
    if (count < 0) {
        return systemError("read", inputPath, errno);
    }
    if (MaybeError error = writeWhole(to, {buffer.data(), static_cast<size_t>(count)}, targetPath)) {
        return *error;
    }
    return static_cast<size_t>(count);
}

// From both files' offsets to the end of from.
MaybeError copyBytes(int from, int to, const std::string& inputPath, const std::string& targetPath)
{
    bool inKernel = true;
    std::vector<char> buffer;
    while (interruptSignal() == 0) {
        if (!inKernel) {
            Result<size_t> count = copyThroughBuffer(from, to, buffer, inputPath, targetPath);
            // At the end of the input count holds no error, so this returns success; otherwise it
            // passes the failure on.
            if (count.error() || count.value() == 0) {
                return count.error();
            }
            continue;
        }
        // Null offsets make the call use and advance both files' own offsets. A 20 MiB file may
        // take calls of 8, 8 and 4 MiB, then one that returns 0.
        ssize_t count = copy_file_range(from, nullptr, to, nullptr, chunkSize, 0);
        if (count == 0) {
            return std::nullopt;
        }
        // These errors mean the kernel cannot copy between this pair. The offsets stand after
        // whatever was copied already, so the buffer carries on from there.
        if (count < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            inKernel = false;
        } else if (count < 0 && errno != EINTR) {
            return systemError("copy", targetPath, errno);
        }
    }
    return Error{"interrupted"};
}

MaybeError copyAside(const std::string& inputPath, const std::string& targetPath, TargetResult& conversion,
                     Temporary& temporary)
{
    ReadOnlyFile source(inputPath);
    struct stat opened {};
    if (source.Fd < 0 || fstat(source.Fd, &opened) != 0) {
        return systemError("open", inputPath, errno);
    }
    // The path was looked up once for conversion.Input and again by this open, and another file
    // may have taken the name between the two.
    if (!sameFile(identityOf(opened), conversion.Input)) {
        return Error{inputPath + " changed while it was copied"};
    }
    if (MaybeError error = copyBytes(source.Fd, temporary.Fd.get(), inputPath, targetPath)) {
        return error;
    }
    // Looked up by path again, after the last byte is read, so that a change made during the copy
    // is noticed.
    Result<FileIdentity> after = regularInput(inputPath);
    if (after.error() || after.value() != conversion.Input) {
        return Error{inputPath + " changed while it was copied"};
    }
    Result<FileIdentity> written = identityOfOpen(temporary.Fd.get(), targetPath);
    if (written.error()) {
        return written.error();
    }
    if (written.value().Size != conversion.Input.Size) {
        return Error{"output " + targetPath + " holds " + std::to_string(written.value().Size) + " bytes of " +
                     std::to_string(conversion.Input.Size)};
    }
    // The copy is the original as it was, its time included: -update compares the two.
    const timespec times[2] = {{0, UTIME_OMIT}, opened.st_mtim};
    // Set after the last write, since writing would move the modification time again; UTIME_OMIT
    // leaves the access time alone.
    if (futimens(temporary.Fd.get(), times) != 0) {
        return systemError("utimens", targetPath, errno);
    }
    return std::nullopt;
}

} // namespace

TargetResult copyAsIs(const std::string& inputPath, const std::string& targetPath, Publishing publishing,
                      RunTemporaries& temporaries)
{
    TargetResult conversion;
    Result<Temporary> temporary = beginTarget(inputPath, targetPath, temporaries, conversion.Input);
    if (temporary.error()) {
        conversion.Error = temporary.error();
        return conversion;
    }
    // A failure does not return early: settleTemporary must run either way, as it also removes the
    // temporary.
    conversion.Error = copyAside(inputPath, targetPath, conversion, temporary.value());
    settleTemporary(
        conversion, temporary.value(), targetPath, [publishing] { return publishing.Replace; }, publishing.Durable);
    return conversion;
}
