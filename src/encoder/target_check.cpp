#include "encoder/target_check.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "media/ogg_stream.h"
#include "support/read_only_file.h"
#include "support/system_error.h"

namespace {

bool beginsLikeOgg(const uint8_t* data, size_t size)
{
    return std::memcmp(data, "OggS", std::min<size_t>(size, 4)) == 0;
}

Error faulty(const std::string& path, const std::string& fault)
{
    return Error{"output " + path + " " + fault};
}

} // namespace

MaybeError checkTarget(int fd, const std::string& path)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return systemError("fstat", path, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return faulty(path, "is not a regular file");
    }
    if (info.st_size == 0) {
        return faulty(path, "is empty");
    }
    static constexpr size_t chunk = 1 << 16;
    std::vector<uint8_t> buffer(chunk);
    OggStreamCheck stream;
    for (uint64_t offset = 0;; offset += chunk) {
        ssize_t count = readFullyAt(fd, offset, buffer.data(), buffer.size());
        if (count < 0) {
            return systemError("read", path, errno);
        }
        if (offset == 0 && !beginsLikeOgg(buffer.data(), static_cast<size_t>(count))) {
            return faulty(path, "is not an Ogg stream");
        }
        feedOggStream(stream, buffer.data(), static_cast<size_t>(count));
        if (static_cast<size_t>(count) < buffer.size() || !stream.fault.empty()) {
            break;
        }
    }
    std::string fault = finishOggStream(stream);
    return fault.empty() ? MaybeError{} : faulty(path, fault);
}
