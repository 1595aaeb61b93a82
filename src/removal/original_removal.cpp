#include "removal/original_removal.h"

#include <cerrno>
#include <fcntl.h>

#include "media/source_record.h"
#include "support/file_ops.h"
#include "support/path_rules.h"
#include "support/sync.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

MaybeError OriginalRemover::makeDurable(const OriginalWithTarget& file, dev_t device)
{
    if (durability == Durability::EachDirectory) {
        return syncDirectory(directoryPart(file.Target));
    }
    auto [found, isNew] = synced.try_emplace(device);
    if (isNew) {
        found->second = syncFileSystemOf(file.Target);
    }
    return found->second;
}

MaybeError OriginalRemover::remove(const OriginalWithTarget& file)
{
    // Held open from its check to its flip, so that both are made on the same file.
    UniqueFd fd(open(file.Target.c_str(), (file.Recorded ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        return file.Recorded && errno != ENOENT ? Error{"mark " + file.Target + ": " + errnoText(errno)}
                                                : systemError("stat", file.Target, errno);
    }
    Result<FileIdentity> target = identityOfOpen(fd.get(), file.Target);
    if (target.error()) {
        return target.error();
    }
    // Another run may have replaced or rewritten it since: then it is not what was checked.
    if (fingerprintOf(target.value()) != file.TargetFingerprint) {
        return Error{"target " + file.Target + " changed since it was checked"};
    }
    Result<FileIdentity> original = identityAt(file.Original);
    if (original.error()) {
        return original.error();
    }
    if (sameFile(original.value(), target.value())) {
        return Error{file.Original + " is its own target " + file.Target};
    }
    if (fingerprintOf(original.value()) != file.OriginalFingerprint) {
        return Error{file.Original + " changed since it was converted"};
    }
    if (file.Recorded) {
        if (MaybeError error = markOriginalGone(fd.get(), file.Target)) {
            return Error{"mark " + file.Target + ": " + error->Text};
        }
        // From here on the flipped file is the one checked.
        target = identityOfOpen(fd.get(), file.Target);
        if (target.error()) {
            return target.error();
        }
    }
    if (MaybeError error = makeDurable(file, target.value().Device)) {
        return error;
    }
    // The name must still hold that file, now that its name is on disk.
    Result<FileIdentity> named = identityAt(file.Target);
    if (named.error()) {
        return named.error();
    }
    if (named.value() != target.value()) {
        return Error{"target " + file.Target + " changed since it was checked"};
    }
    return removeEntry(file.Original);
}
