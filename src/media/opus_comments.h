#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "media/bytes.h"
#include "media/picture.h"
#include "support/error.h"
#include "support/result.h"

// Reads up to length bytes at offset into into: the count (0 at the end), or the failure.
using ReadStream = std::function<Result<size_t>(uint64_t offset, uint8_t* into, size_t length)>;
// Takes the next size bytes of the new stream whole, or fails.
using WriteStream = std::function<MaybeError(const uint8_t* data, size_t size)>;

// Copies one whole Ogg Opus stream with picture in its comment header: the identification
// page as it is; the comment packet with every comment it had, a METADATA_BLOCK_PICTURE of
// picture in place of any there was, over as many pages as it takes; then each audio page as
// it is but for its sequence number and checksum. One pass; only the comment packet and a
// few pages are held. The input must pass the whole-stream check; a fault reads "the stream
// has ...".
MaybeError rewriteWithPicture(const ReadStream& read, const WriteStream& write, const Picture& picture);

// rewriteWithPicture from the file open at sourceFd to the one at destinationFd, each read
// from the start; errors read "read SOURCE: reason" and "write DESTINATION: reason".
MaybeError embedPicture(int sourceFd, const std::string& sourceName, int destinationFd,
                        const std::string& destinationName, const Picture& picture);

// rewriteWithPicture in memory.
Result<Bytes> embedPictureInStream(const Bytes& stream, const Picture& picture);
