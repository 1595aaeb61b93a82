/*
 * Finds the cover for an audio file, first among the pictures the file itself holds, then among
 * the images in its folder. The first bytes of the file pick the container parser, which gathers
 * candidates in a PictureChoice that chosen turns into one CoverSearch. A folder image goes
 * through the CoverCache, where files searched at the same time can share one read and one picture
 * in memory. The map lock is released before an image's own lock is taken, so a slow read holds up
 * only those who want that image.
 */
#include "media/picture.h"

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <vector>

#include "media/container.h"
#include "media/embedded_pictures.h"
#include "support/path_rules.h"
#include "support/read_only_file.h"

namespace {

// Moves the picture out of choice, which is spent afterwards. LeftOut may be set beside a picture
// that was found.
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
    // The bound is kept by dropping the whole map when a new path meets 1024 entries. A worker
    // still using an entry keeps it alive through its own shared_ptr.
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
    // The cache holds only a weak pointer, so a hit needs both the same file identity and a
    // picture still in use elsewhere. A read that gave no picture leaves nothing to lock, and the
    // next caller reads again.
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
    // A file over the limit is not read; whyLeftOut is given its size along with the empty data.
    if (size <= maxPictureBytes) {
        picture.Data = readBytes(MediaFile{read, size}, 0, size);
    }
    std::string leftOut = whyLeftOut(picture, size);
    if (!leftOut.empty()) {
        return CoverSearch{nullptr, name + " " + leftOut};
    }
    // The dereference relies on whyLeftOut having returned no reason for this data.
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
            std::optional<RegularFile> file = openRegularFile(path);
            if (!file) {
                return std::shared_ptr<const Picture>{};
            }
            opened = true;
            CoverSearch read = readSideImage(file->Fd.get(), file->Size, name);
            leftOut = read.LeftOut;
            return read.Found;
        });
        // An image that was opened ends the search even if it was left out, so its reason is
        // reported and later names are not tried. One that could not be opened lets the next name
        // have its turn. On a cache hit the lambda does not run, and picture alone decides.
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
    // Unknown passes, so a caller without an earlier look still gets the file opened and sniffed.
    return atStart != Container::Wav && atStart != Container::Mpeg && atStart != Container::Adts;
}

CoverSearch findCover(const std::string& inputPath, CoverCache& cache, Container atStart)
{
    CoverSearch embedded;
    if (std::optional<RegularFile> file = mayHoldPicture(atStart) ? openRegularFile(inputPath) : std::nullopt) {
        embedded = embeddedCover(fileReader(file->Fd.get(), inputPath), file->Size);
    }
    if (embedded.Found) {
        return embedded;
    }
    CoverSearch beside = sideCover(inputPath, cache);
    // One reason at most is reported: that of the side image goes first, and that of the embedded
    // picture is kept otherwise, even when a side image was found.
    if (beside.LeftOut.empty()) {
        beside.LeftOut = embedded.LeftOut;
    }
    return beside;
}
