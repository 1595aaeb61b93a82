/*
 * Reduces a stat result, taken by path or from an open descriptor, to the few fields that identify
 * a file and its state. The fingerprint chains mixHash through those fields, each result seeding
 * the next, so fingerprints compare only if made in the same field order.
 */
#include "support/file_identity.h"

#include <cerrno>

#include "support/system_error.h"

int64_t nanosecondsOf(const struct timespec& time)
{
    // Widened before multiplying, so the product is computed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileIdentity identityOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino, static_cast<int64_t>(info.st_size), nanosecondsOf(info.st_mtim)};
}

uint64_t mixHash(uint64_t hash, uint64_t value)
{
    hash ^= value + 0x9e3779b97f4a7c15u + (hash << 6) + (hash >> 2);
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9u;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebu;
    return hash ^ (hash >> 31);
}

uint64_t fingerprintOf(const FileIdentity& identity)
{
    uint64_t hash = mixHash(0, static_cast<uint64_t>(identity.Device));
    hash = mixHash(hash, static_cast<uint64_t>(identity.Inode));
    hash = mixHash(hash, static_cast<uint64_t>(identity.Size));
    return mixHash(hash, static_cast<uint64_t>(identity.ModifiedNs));
}

bool sameFile(const FileIdentity& a, const FileIdentity& b)
{
    // Inode numbers are unique only within one file system, so the device must match too.
    return a.Device == b.Device && a.Inode == b.Inode;
}

Result<FileIdentity> identityAt(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return systemError("stat", path, errno);
    }
    return identityOf(info);
}

Result<FileIdentity> identityOfOpen(int fd, const std::string& name)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return systemError("fstat", name, errno);
    }
    return identityOf(info);
}
