#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "media/picture_value.h"
#include "media/read_at.h"

// The picture chosen for a target, if any, and why a picture found was not taken (for a
// per-file report); LeftOut is empty when nothing was left out.
struct CoverSearch {
    std::optional<Picture> Found;
    std::string LeftOut;
};

// The cover among the pictures a file of size bytes holds (FLAC PICTURE blocks, ID3v2 APIC
// frames, MP4 covr, METADATA_BLOCK_PICTURE comments in Ogg and FLAC, ASF WM/Picture), the
// container told by its magic bytes: the first front cover, else the first picture. Only a
// JPEG or PNG of at most maxPictureBytes is taken; its size and depth come from its own header.
CoverSearch embeddedCover(const ReadAt& read, uint64_t size);

// The cover for the audio file at inputPath: its own (embeddedCover), failing that an image
// beside it named cover, folder or front (.jpg, .jpeg or .png in any case), in that order.
// Only regular files are opened; a file that cannot be read has no cover.
CoverSearch findCover(const std::string& inputPath);
