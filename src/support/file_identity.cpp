#include "support/file_identity.h"

#include <cerrno>

#include "support/system_error.h"

FileIdentity identityOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino, static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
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
