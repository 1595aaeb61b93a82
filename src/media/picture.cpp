#include "media/picture.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "media/embedded_pictures.h"
#include "media/ogg_stream.h"
#include "support/case_fold.h"
#include "support/file_ops.h"
#include "support/path_rules.h"
#include "support/read_only_file.h"
#include "support/unique_fd.h"

namespace {

CoverSearch chosen(PictureChoice& choice)
{
    CoverSearch search;
    search.Found = choice.Front ? std::move(choice.Front) : std::move(choice.First);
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

// The first side image that is a regular file; a JPEG or PNG within the limit is the cover.
CoverSearch sideCover(const std::string& inputPath)
{
    std::string directory = directoryPart(inputPath);
    for (const std::string& name : sideImages(directory)) {
        std::string path = joinPath(directory, name);
        if (!namesRegularFile(path)) {
            continue;
        }
        ReadOnlyFile file(path);
        std::optional<uint64_t> size = file.fd < 0 ? std::nullopt : regularFileSize(file.fd);
        if (!size) {
            continue;
        }
        Picture picture;
        picture.Type = frontCoverType;
        ReadAt read = fileReader(file.fd);
        if (*size <= maxPictureBytes) {
            picture.Data = readBytes(MediaFile{read, *size}, 0, *size);
        }
        std::string leftOut = whyLeftOut(picture, *size);
        if (!leftOut.empty()) {
            return CoverSearch{std::nullopt, name + " " + leftOut};
        }
        ImageHeader header = *imageHeader(picture.Data);
        return CoverSearch{described(std::move(picture), header), ""};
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

CoverSearch findCover(const std::string& inputPath)
{
    CoverSearch embedded;
    if (namesRegularFile(inputPath)) {
        ReadOnlyFile file(inputPath);
        std::optional<uint64_t> size = file.fd < 0 ? std::nullopt : regularFileSize(file.fd);
        if (size) {
            embedded = embeddedCover(fileReader(file.fd), *size);
        }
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
