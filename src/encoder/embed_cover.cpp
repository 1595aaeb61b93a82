/*
 * Adds a cover to an encoded stream by rewriting it into a second temporary, which takes the first
 * one's place only once it passes checkTarget. Finding no cover counts as success and leaves the
 * stream as it is.
 */
#include "encoder/embed_cover.h"

#include "encoder/target_check.h"
#include "media/opus_comments.h"
#include "media/picture.h"

namespace {

// Both descriptors go by the target's name, so errors speak of the target, not of a temporary.
MaybeError rewrite(const Temporary& stream, Temporary& rewritten, const std::string& target, const Picture& picture)
{
    if (MaybeError error = embedPicture(stream.fd.get(), target, rewritten.fd.get(), target, picture)) {
        return error;
    }
    return checkTarget(rewritten.fd.get(), target).error();
}

} // namespace

MaybeError embedCover(const std::string& inputPath, Temporary& stream, const std::string& target, std::string& leftOut)
{
    CoverSearch cover = findCover(inputPath);
    leftOut = cover.LeftOut;
    if (!cover.Found) {
        return std::nullopt;
    }
    Result<Temporary> rewritten = createTemporary(target);
    MaybeError error = rewritten.error() ? rewritten.error() : rewrite(stream, rewritten.value(), target, *cover.Found);
    if (error) {
        if (!rewritten.error()) {
            discardTemporary(rewritten.value()); // The failure to report is the one before.
        }
        return Error{"output " + target + ": cannot embed the cover: " + error->text};
    }
    // Discarded before the move, while stream still refers to the first temporary.
    discardTemporary(stream);
    stream = std::move(rewritten.value());
    return std::nullopt;
}
