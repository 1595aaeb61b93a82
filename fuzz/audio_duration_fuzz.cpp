// The header reader on arbitrary bytes: the first byte picks the name's format, the rest is the
// file. Reads stay inside the file and within the budget, a result is a sane number of
// seconds, and a reader that fails part-way breaks nothing. The Ogg reader that walks every
// page keeps to the file and to sane numbers too.

#include "media/audio_duration.h"

#include <cmath>
#include <cstring>

#include "discovery/audio_file.h"
#include "fuzz_support.h"

namespace {

struct Reads {
    size_t Calls = 0;
    size_t Bytes = 0;
};

// Serves the file, failing every read after the first failAfter.
ReadAt reader(const uint8_t* data, size_t size, Reads& reads, size_t failAfter)
{
    return [=, &reads](uint64_t offset, uint8_t* into, size_t length) -> Result<size_t> {
        require(offset < size && length <= size - offset, "reads stay inside the file");
        reads.Calls += 1;
        reads.Bytes += length;
        if (reads.Calls > failAfter) {
            return Error{"read fails"};
        }
        std::memcpy(into, data + offset, length);
        return length;
    };
}

bool isSane(const std::optional<HeaderLength>& length)
{
    return !length || (std::isfinite(length->Seconds) && length->Seconds > 0 && length->Seconds < 1e7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::string_view format = supportedFormats[data[0] % supportedFormats.size()];
    Reads reads;
    std::optional<HeaderLength> length = headerLength(reader(data + 1, size - 1, reads, SIZE_MAX), size - 1, format);
    require(isSane(length), "a result is sane");
    require(reads.Bytes <= 64 * 1024, "at most 64 KiB are read");
    require(reads.Calls <= 24, "a few reads, not one per byte");
    for (size_t failAfter = 0; failAfter < reads.Calls; ++failAfter) {
        Reads failing;
        length = headerLength(reader(data + 1, size - 1, failing, failAfter), size - 1, format);
        require(isSane(length), "a result is sane");
    }
    Reads walk;
    length = walkedOggLength(reader(data + 1, size - 1, walk, SIZE_MAX), size - 1);
    require(isSane(length), "a walked result is sane");
    return 0;
}
