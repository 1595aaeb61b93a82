/*
 * Tells whether a directory ignores letter case, and lowers names so that they can be compared as
 * such a directory would. The first question is settled by the file system's type where that is
 * enough, and by the directory's own flag where the type has one. The lowering works on the text
 * alone and never looks at the disk.
 */
#include "support/case_fold.h"

#include <cwctype>
#include <linux/fs.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

#include "support/utf8.h"

namespace {

constexpr long fatMagic = 0x4d44;
constexpr long exfatMagic = 0x2011bab0;
#ifndef FS_CASEFOLD_FL
constexpr int FS_CASEFOLD_FL = 0x40000000;
#endif

// Only these file systems know a per-directory case-folding flag.
bool mayFoldPerDirectory(long type)
{
    constexpr long ext4Magic = 0xef53;
    constexpr long f2fsMagic = 0xf2f52010;
    constexpr long tmpfsMagic = 0x01021994;
    constexpr long bcachefsMagic = 0xca451a4e;
    return type == ext4Magic || type == f2fsMagic || type == tmpfsMagic || type == bcachefsMagic;
}

// The C library's case mappings for all of Unicode, whatever locale the process runs in.
locale_t unicodeLocale()
{
    // Made once, on first use, and kept for the life of the process. It is null where the C
    // library cannot provide the locale, which foldCase checks for.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

} // namespace

bool foldsCase(int directory)
{
    struct statfs info {};
    if (fstatfs(directory, &info) != 0) {
        return false;
    }
    if (info.f_type == fatMagic || info.f_type == exfatMagic) {
        return true;
    }
    int flags = 0;
    // The type is tested first, so the ioctl runs only where the flag has this meaning, and flags
    // is read only once the ioctl has filled it.
    return mayFoldPerDirectory(info.f_type) && ioctl(directory, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & FS_CASEFOLD_FL) != 0;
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
        // Moves on by a single byte, so the byte after an invalid one gets its own chance to start
        // a sequence. Without a locale, longer characters pass through unchanged this way.
        if (length == 0 || locale == nullptr) {
            folded += name[at++];
            continue;
        }
        char32_t code = decodeSequence(name.substr(at, length));
        // The lowered character may take fewer bytes than the original: the Kelvin sign, three
        // bytes, becomes "k". So the position advances by the length read, not the length written.
        appendUtf8(folded, static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), locale)));
        at += length;
    }
    return folded;
}
