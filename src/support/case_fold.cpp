#include "support/case_fold.h"

#include <cwctype>
#include <fcntl.h>
#include <linux/fs.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "support/utf8.h"

namespace {

constexpr long fatMagic = 0x4d44;
constexpr long exfatMagic = 0x2011bab0;
#ifndef FS_CASEFOLD_FL
constexpr int FS_CASEFOLD_FL = 0x40000000;
#endif

bool hasCaseFoldFlag(const std::string& directory)
{
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool folds = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    close(fd);
    return folds;
}

// The C library's case mappings for all of Unicode, whatever locale the process runs in.
locale_t unicodeLocale()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

} // namespace

bool foldsCase(const std::string& directory)
{
    struct statfs info {};
    if (statfs(directory.c_str(), &info) != 0) {
        return false;
    }
    return info.f_type == fatMagic || info.f_type == exfatMagic || hasCaseFoldFlag(directory);
}

std::string foldCase(std::string_view name)
{
    locale_t locale = unicodeLocale();
    std::string folded;
    folded.reserve(name.size());
    for (size_t at = 0; at < name.size();) {
        auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x80) {
            folded += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
            ++at;
            continue;
        }
        size_t length = validSequenceLength(name.substr(at));
        if (length == 0 || locale == nullptr) {
            folded += name[at++];
            continue;
        }
        char32_t code = decodeSequence(name.substr(at, length));
        appendUtf8(folded, static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), locale)));
        at += length;
    }
    return folded;
}
