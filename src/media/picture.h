#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/bytes.h"
#include "media/read_at.h"

// A picture as a FLAC picture block states it; Opus carries the same block in a comment.
struct Picture {
    uint32_t Type = 0; // ID3's picture types: 3 is the front cover.
    std::string Mime;
    std::string Description; // UTF-8.
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Depth = 0;   // Bits per pixel.
    uint32_t Colours = 0; // Of the palette, for an indexed picture; 0 otherwise.
    Bytes Data;
};

constexpr uint32_t frontCoverType = 3;

// Larger pictures are left out: players choke on them, and they would multiply a target's size.
constexpr uint64_t maxPictureBytes = 16 * 1024 * 1024;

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

// The cover for the audio file at inputPath: its own (embeddedCover), failing that an image
// beside it named cover, folder or front (.jpg, .jpeg or .png in any case), in that order.
// inputPath is one the caller has just seen a regular file, so it is opened without a look
// first (the open never blocks, and the descriptor is checked); of the images beside it, only
// regular files are opened. A file that cannot be read has no cover.
CoverSearch findCover(const std::string& inputPath);
