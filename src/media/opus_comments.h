#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "media/bytes.h"
#include "media/picture.h"
#include "media/read_at.h"
#include "media/vorbis_comments.h"
#include "support/error.h"
#include "support/result.h"

// Takes the next size bytes of the new stream whole, or fails.
using WriteStream = std::function<MaybeError(const uint8_t* data, size_t size)>;

// A change to the "KEY=value" comments of a stream: its record of the source, its cover, its
// gains. Edits are made one after another on the same list.
using CommentEdit = std::function<void(std::vector<std::string>& comments)>;

// How a rewrite ended, and what it found of the stream it read.
struct Rewrite {
    MaybeError Error;              // What stopped it; a fault of the stream reads "the stream ...".
    MaybeError Fault;              // The stream is not one whole Ogg stream: the check's "is ..." or "has ...".
    MaybeError ReadFailure;        // Reading it failed.
    std::optional<double> Seconds; // Of audio, once it was read whole and sound (see opusStreamSeconds).
};

// Copies one whole Ogg Opus stream with its comment list edited and, if given, picture made its
// one METADATA_BLOCK_PICTURE after every other comment (its base64 made straight into the
// pages): the identification page as it is; the comment packet with the edited list (vendor
// and any data after the list kept), over as many pages as it takes; then each audio page as it
// is but for its sequence number and checksum. One pass, in which the stream gets the
// whole-stream check, all of it even where its comment header cannot be rewritten; only the
// picture, a few pages and what a longer header reaches of the audio are held.
Rewrite rewriteComments(const ReadAt& read, const WriteStream& write, const CommentEdit& edit,
                        const Picture* picture = nullptr);

// rewriteComments of the file open at fd into itself, which then holds the new stream alone:
// no second copy of the file on disk. A failure leaves the file in pieces. Errors read "read
// NAME: reason", "write NAME: reason" or "truncate NAME: reason".
Rewrite rewriteCommentsInPlace(int fd, const std::string& name, const CommentEdit& edit,
                               const Picture* picture = nullptr);

// rewriteComments in memory; its error is the rewrite's.
Result<Bytes> rewriteCommentsInStream(const Bytes& stream, const CommentEdit& edit, const Picture* picture = nullptr);

// Where one page of a stream lies in it.
struct PagePlace {
    uint64_t Offset = 0;
    size_t Size = 0;
};

// The comment header of an Ogg Opus stream, as its first pages hold it.
struct OpusTags {
    Bytes Packet;                 // From "OpusTags" on.
    std::vector<PagePlace> Pages; // That the packet lies on, in order.
};

// The comment header of the stream read, from its first pages only (each checked as the
// whole-stream check does); a fault reads "the stream ...".
Result<OpusTags> readOpusTags(const ReadAt& read);

// The comment list of an Opus comment packet; nothing when its lengths do not fit.
std::optional<VorbisComments> opusTagsComments(const Bytes& packet);
