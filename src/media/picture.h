#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "discovery/side_images.h"
#include "media/container.h"
#include "media/picture_value.h"
#include "media/read_at.h"
#include "support/file_identity.h"

// The picture chosen for a target, if any, and why a picture found was not taken (for a
// per-file report); LeftOut is empty when nothing was left out.
struct CoverSearch {
    std::shared_ptr<const Picture> Found; // Shared where a folder's files share it.
    std::string LeftOut;
};

// The cover among the pictures a file of size bytes holds (FLAC PICTURE blocks, ID3v2 APIC
// frames, MP4 covr, METADATA_BLOCK_PICTURE comments in Ogg and FLAC, ASF WM/Picture), the
// container told by its magic bytes: the first front cover, else the first picture. Only a
// JPEG or PNG of at most maxPictureBytes is taken; its size and depth come from its own header.
CoverSearch embeddedCover(const ReadAt& read, uint64_t size);

// An album's files share their side image: it is held once while any of them has it, and read
// again only when it changed. Workers that ask at once wait for one read.
struct SideImage {
    std::mutex Lock;
    FileIdentity Identity;
    std::weak_ptr<const Picture> Held;
};

// What the cover searches of one run share: the folders listed and their images, a bounded
// number of each. A later run starts with none, so that it sees a cover changed meanwhile.
struct CoverCache {
    std::mutex Lock; // Guards Images.
    std::map<std::string, std::shared_ptr<SideImage>, std::less<>> Images;
    SideImageListings Listings;
};

// Whether a file that begins with the container atStart may hold a picture that embeddedCover
// reads: not a WAV, nor bare MPEG audio or ADTS.
bool mayHoldPicture(Container atStart);

// The cover for the audio file at inputPath: its own (embeddedCover), failing that an image
// beside it named cover, folder or front (.jpg, .jpeg or .png in any case), in that order.
// inputPath is one the caller has just seen a regular file, so it is opened without a look
// first (the open never blocks, and the descriptor is checked); of the images beside it, only
// regular files are opened. A file that cannot be read has no cover. atStart is what an earlier
// look at its header found there: where that holds no picture, the file is not read again.
CoverSearch findCover(const std::string& inputPath, CoverCache& cache, Container atStart = Container::Unknown);
