#include "removal/original_removal.h"

#include "support/file_ops.h"
#include "support/path_rules.h"
#include "support/sync.h"

MaybeError OriginalRemover::makeDurable(const ConvertedFile& file, dev_t device)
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

MaybeError OriginalRemover::remove(const ConvertedFile& file)
{
    Result<FileIdentity> target = identityAt(file.Target);
    if (target.error()) {
        return target.error();
    }
    // Another run may have replaced or rewritten it since: then it is not what was checked.
    if (fingerprintOf(target.value()) != file.TargetFingerprint) {
        return Error{"target " + file.Target + " changed since it was checked"};
    }
    if (MaybeError error = makeDurable(file, target.value().Device)) {
        return error;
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
    return removeEntry(file.Original);
}
