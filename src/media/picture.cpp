#include "media/picture.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "media/container.h"
#include "media/embedded_pictures.h"
#include "support/case_fold.h"
#include "support/file_identity.h"
#include "support/file_ops.h"
#include "support/path_rules.h"
#include "support/read_only_file.h"
#include "support/unique_fd.h"

namespace {

CoverSearch chosen(PictureChoice& choice)
{
    CoverSearch search;
    std::optional<Picture>& found = choice.Front ? choice.Front : choice.First;
    if (found) {
        search.Found = std::make_shared<const Picture>(std::move(*found));
    }
    search.LeftOut = choice.LeftOut.empty() ? "" : "the embedded picture " + choice.LeftOut;
    return search;
}

// Names beside the input taken for its cover, in the order they are preferred.
constexpr std::array<std::string_view, 3> sideNames = {"cover", "folder", "front"};
constexpr std::array<std::string_view, 3> sideExtensions = {".jpg", ".jpeg", ".png"};

// Where the name stands among the side images' names, or -1 when it is none of them.
int sideImageRank(std::string_view name)
{
    for (size_t n = 0; n < sideNames.size(); ++n) {
        for (size_t e = 0; e < sideExtensions.size(); ++e) {
            std::string wanted = std::string(sideNames[n]) + std::string(sideExtensions[e]);
            if (foldCase(name) == wanted) {
                return static_cast<int>(n * sideExtensions.size() + e);
            }
        }
    }
    return -1;
}

// The side images in directory, best first (byte-wise among names that differ only in case).
std::vector<std::string> listSideImages(const std::string& directory)
{
    UniqueFd opened(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened) {
        return {};
    }
    std::vector<std::pair<int, std::string>> found;
    for (std::string& name : namesIn(opened.get(), [](std::string_view entry) { return sideImageRank(entry) >= 0; })) {
        int rank = sideImageRank(name);
        found.emplace_back(rank, std::move(name));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [rank, name] : found) {
        names.push_back(std::move(name));
    }
    return names;
}

// Asked for once a file, and an album's files go by close together: the listings of the last
// directories are kept, a bounded number of them, so a library of many directories costs no more.
std::vector<std::string> sideImages(const std::string& directory)
{
    static constexpr size_t kept = 1024;
    static std::mutex lock;
    static std::map<std::string, std::vector<std::string>, std::less<>> listings;
    {
        std::lock_guard guard(lock);
        if (auto found = listings.find(directory); found != listings.end()) {
            return found->second;
        }
    }
    std::vector<std::string> names = listSideImages(directory);
    std::lock_guard guard(lock);
    if (listings.size() >= kept) {
        listings.clear();
    }
    listings.emplace(directory, names);
    return names;
}

// An album's files share their side image: it is held once while any of them has it, and read
// again only when it changed. Workers that ask at once wait for one read.
struct SideImage {
    std::mutex Lock;
    FileIdentity Identity;
    std::weak_ptr<const Picture> Held;
};

std::shared_ptr<SideImage> sideImageEntry(const std::string& path)
{
    static constexpr size_t kept = 1024;
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<SideImage>, std::less<>> images;
    std::lock_guard guard(lock);
    if (images.size() >= kept && !images.contains(path)) {
        images.clear();
    }
    std::shared_ptr<SideImage>& entry = images[path];
    if (!entry) {
        entry = std::make_shared<SideImage>();
    }
    return entry;
}

std::shared_ptr<const Picture> heldSideImage(const std::string& path, const FileIdentity& identity,
                                             const std::function<std::shared_ptr<const Picture>()>& read)
{
    std::shared_ptr<SideImage> entry = sideImageEntry(path);
    std::lock_guard guard(entry->Lock);
    if (entry->Identity == identity) {
        if (std::shared_ptr<const Picture> held = entry->Held.lock()) {
            return held;
        }
    }
    std::shared_ptr<const Picture> picture = read();
    entry->Identity = identity;
    entry->Held = picture;
    return picture;
}

// The side image at path, a regular file of size bytes: a JPEG or PNG within the limit is the
// cover.
CoverSearch readSideImage(int fd, uint64_t size, const std::string& name)
{
    Picture picture;
    picture.Type = frontCoverType;
    ReadAt read = fileReader(fd, name);
    if (size <= maxPictureBytes) {
        picture.Data = readBytes(MediaFile{read, size}, 0, size);
    }
    std::string leftOut = whyLeftOut(picture, size);
    if (!leftOut.empty()) {
        return CoverSearch{nullptr, name + " " + leftOut};
    }
    ImageHeader header = *imageHeader(picture.Data);
    return CoverSearch{std::make_shared<const Picture>(described(std::move(picture), header)), ""};
}

// The first side image that is a regular file.
CoverSearch sideCover(const std::string& inputPath)
{
    std::string directory = directoryPart(inputPath);
    for (const std::string& name : sideImages(directory)) {
        std::string path = joinPath(directory, name);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        std::string leftOut;
        bool opened = false;
        std::shared_ptr<const Picture> picture = heldSideImage(path, identityOf(info), [&] {
            std::optional<RegularFile> file = openRegularFile(path);
            if (!file) {
                return std::shared_ptr<const Picture>{};
            }
            opened = true;
            CoverSearch read = readSideImage(file->Fd.get(), file->Size, name);
            leftOut = read.LeftOut;
            return read.Found;
        });
        if (picture || opened) {
            return CoverSearch{picture, leftOut};
        }
    }
    return {};
}

} // namespace

CoverSearch embeddedCover(const ReadAt& read, uint64_t size)
{
    MediaFile file{read, size};
    PictureChoice choice;
    Bytes head = readBytes(file, 0, 16);
    switch (sniffContainer(head)) {
    case Container::Id3: {
        Id3Header tag = *id3Header(head);
        uint64_t after = id3TagSize(tag);
        // Some taggers put ID3 in front of FLAC.
        if (id3Pictures(file, tag, choice) && !choiceMade(choice) && startsWith(readBytes(file, after, 4), 0, "fLaC")) {
            flacPictures(file, after, choice);
        }
        break;
    }
    case Container::Flac: flacPictures(file, 0, choice); break;
    case Container::Ogg: oggPictures(file, choice); break;
    case Container::Asf: asfPictures(file, choice); break;
    case Container::Mp4: mp4Pictures(file, choice); break;
    default: break;
    }
    return chosen(choice);
}

bool mayHoldPicture(Container atStart)
{
    return atStart != Container::Wav && atStart != Container::Mpeg && atStart != Container::Adts;
}

CoverSearch findCover(const std::string& inputPath, Container atStart)
{
    CoverSearch embedded;
    if (std::optional<RegularFile> file = mayHoldPicture(atStart) ? openRegularFile(inputPath) : std::nullopt) {
        embedded = embeddedCover(fileReader(file->Fd.get(), inputPath), file->Size);
    }
    if (embedded.Found) {
        return embedded;
    }
    CoverSearch beside = sideCover(inputPath);
    if (beside.LeftOut.empty()) {
        beside.LeftOut = embedded.LeftOut;
    }
    return beside;
}
