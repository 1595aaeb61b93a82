#include "media/picture.h"

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <vector>

#include "media/embedded_pictures.h"
#include "media/ogg_stream.h"
#include "support/path_rules.h"
#include "support/read_only_file.h"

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

std::shared_ptr<SideImage> sideImageEntry(const std::string& path, CoverCache& cache)
{
    constexpr size_t kept = 1024;
    std::lock_guard guard(cache.Lock);
    if (cache.Images.size() >= kept && !cache.Images.contains(path)) {
        cache.Images.clear();
    }
    std::shared_ptr<SideImage>& entry = cache.Images[path];
    if (!entry) {
        entry = std::make_shared<SideImage>();
    }
    return entry;
}

std::shared_ptr<const Picture> heldSideImage(const std::string& path, const FileIdentity& identity, CoverCache& cache,
                                             const std::function<std::shared_ptr<const Picture>()>& read)
{
    std::shared_ptr<SideImage> entry = sideImageEntry(path, cache);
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
    ReadAt read = fileReader(fd);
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
CoverSearch sideCover(const std::string& inputPath, CoverCache& cache)
{
    std::string directory = directoryPart(inputPath);
    for (const std::string& name : sideImagesIn(directory, cache.Listings)) {
        std::string path = joinPath(directory, name);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        std::string leftOut;
        bool opened = false;
        std::shared_ptr<const Picture> picture = heldSideImage(path, identityOf(info), cache, [&] {
            ReadOnlyFile file(path);
            std::optional<uint64_t> size = file.fd < 0 ? std::nullopt : regularFileSize(file.fd);
            if (!size) {
                return std::shared_ptr<const Picture>{};
            }
            opened = true;
            CoverSearch read = readSideImage(file.fd, *size, name);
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
    if (startsWith(head, 0, "ID3")) {
        id3Pictures(file, 0, choice);
        uint64_t after = afterId3Tag(file, 0);
        if (!choiceMade(choice) && startsWith(readBytes(file, after, 4), 0, "fLaC")) {
            flacPictures(file, after, choice); // Some taggers put ID3 in front of FLAC.
        }
    } else if (startsWith(head, 0, "fLaC")) {
        flacPictures(file, 0, choice);
    } else if (startsWith(head, 0, oggCapture)) {
        oggPictures(file, choice);
    } else if (startsWith(head, 0, asfHeaderGuid)) {
        asfPictures(file, choice);
    } else if (std::any_of(std::begin(mp4FirstBoxes), std::end(mp4FirstBoxes),
                           [&](std::string_view box) { return startsWith(head, 4, box); })) {
        mp4Pictures(file, choice);
    }
    return chosen(choice);
}

CoverSearch findCover(const std::string& inputPath, CoverCache& cache)
{
    CoverSearch embedded;
    ReadOnlyFile file(inputPath);
    std::optional<uint64_t> size = file.fd < 0 ? std::nullopt : regularFileSize(file.fd);
    if (size) {
        embedded = embeddedCover(fileReader(file.fd), *size);
    }
    if (embedded.Found) {
        return embedded;
    }
    CoverSearch beside = sideCover(inputPath, cache);
    if (beside.LeftOut.empty()) {
        beside.LeftOut = embedded.LeftOut;
    }
    return beside;
}
