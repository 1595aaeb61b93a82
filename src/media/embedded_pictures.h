#pragma once

// What the readers of pictures in each container share; embeddedCover in picture.h is the way in.

#include <cstdint>
#include <optional>
#include <string>

#include "media/bytes.h"
#include "media/container.h"
#include "media/image_header.h"
#include "media/picture_value.h"
#include "media/read_at.h"
#include "media/vorbis_comments.h"

// The pictures offered so far, reduced to what the choice needs, so that memory holds two at most.
struct PictureChoice {
    std::optional<Picture> First;
    std::optional<Picture> Front;
    std::string LeftOut; // Why the first picture left out was.
    uint64_t Offered = 0;
    uint64_t BytesOffered = 0;
};

// Why a picture whose data is dataSize bytes long is not taken; empty when it is.
std::string whyLeftOut(const Picture& picture, uint64_t dataSize);

// The picture with what its image's own header states, which players trust over the container.
Picture described(Picture picture, const ImageHeader& header);

// Takes a picture whose data is dataSize bytes long; a reader reads the data only when that is
// within maxPictureBytes and else offers the picture without it.
void offerPicture(PictureChoice& choice, Picture picture, uint64_t dataSize);

// Whether the readers may stop: a front cover is in, or they have offered as much as is worth reading.
bool choiceMade(const PictureChoice& choice);

// The readers, each for a container that starts at start (else at the file's start); they offer
// what they find, in the file's order, and give up quietly on anything broken. An ID3v2 tag
// (header as read at the start) is read only in version 2.3 or 2.4 and only where it lies within
// the file: id3Pictures says whether it was.
void flacPictures(const MediaFile& file, uint64_t start, PictureChoice& choice);
bool id3Pictures(const MediaFile& file, const Id3Header& header, PictureChoice& choice);
void mp4Pictures(const MediaFile& file, PictureChoice& choice);
void asfPictures(const MediaFile& file, PictureChoice& choice);
void oggPictures(const MediaFile& file, PictureChoice& choice);

// The METADATA_BLOCK_PICTURE comments of a comment list (base64 picture blocks).
void commentPictures(const VorbisComments& comments, PictureChoice& choice);
