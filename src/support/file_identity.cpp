#include "support/file_identity.h"

#include <cerrno>

#include "support/system_error.h"

FileIdentity identityOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino, static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

namespace {

// splitmix64's finaliser: every bit of the input moves about half the bits of the output.
uint64_t mixed(uint64_t hash, uint64_t value)
{
    hash ^= value + 0x9e3779b97f4a7c15u + (hash << 6) + (hash >> 2);
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9u;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebu;
    return hash ^ (hash >> 31);
}

} // namespace

uint64_t fingerprintOf(const FileIdentity& identity)
{
    uint64_t hash = mixed(0, static_cast<uint64_t>(identity.Device));
    hash = mixed(hash, static_cast<uint64_t>(identity.Inode));
    hash = mixed(hash, static_cast<uint64_t>(identity.Size));
    return mixed(hash, static_cast<uint64_t>(identity.ModifiedNs));
}

bool sameFile(const FileIdentity& a, const FileIdentity& b)
{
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
