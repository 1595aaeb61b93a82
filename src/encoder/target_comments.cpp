/*
 * Rewrites the comment header of a target in its temporary, either in place after an encode or
 * while copying an earlier target's stream. Both ways pass the media code a callback that edits
 * the comment list, and both word errors around the target's name.
 */
#include "encoder/target_comments.h"

#include "media/opus_comments.h"
#include "media/r128_gains.h"
#include "support/output.h"

WrittenComments writeTargetComments(const std::string& inputPath, Container inputStart, const Temporary& stream,
                                    const std::string& target, const SourceRecord& record,
                                    std::optional<double> loudness, CoverCache& covers, std::string& leftOut)
{
    CoverSearch cover = findCover(inputPath, covers, inputStart);
    leftOut = cover.LeftOut;
    CommentEdit edit = [&](std::vector<std::string>& comments) {
        convertGains(comments, loudness);
        placeSourceRecord(comments, record);
    };
    Rewrite rewrite = rewriteCommentsInPlace(stream.Fd.get(), target, edit, cover.Found.get());
    // Starts from the length the rewrite read; a fault or, failing that, a read failure then
    // replaces it.
    WrittenComments written{TargetStream{rewrite.Seconds}, std::nullopt};
    if (rewrite.Fault) {
        written.Stream = Error{"output " + target + " " + rewrite.Fault->Text};
    } else if (rewrite.ReadFailure) {
        written.Stream = *rewrite.ReadFailure;
    }
    // Kept apart from Stream, so a failed write does not hide how the encoder's output was judged.
    if (rewrite.Error) {
        written.Error = Error{"output " + target + ": cannot write its comments: " + rewrite.Error->Text};
    }
    return written;
}

MaybeError copyTargetWithRecord(int earlierFd, const std::string& earlier, const Temporary& stream,
                                const std::string& target, const SourceRecord& record)
{
    ReadAt read = fileReader(earlierFd, earlier);
    WriteStream write = [&](const uint8_t* data, size_t size) {
        return writeWhole(stream.Fd.get(), {reinterpret_cast<const char*>(data), size}, target);
    };
    // Gains are not converted again here, and no cover is looked for.
    CommentEdit edit = [&](std::vector<std::string>& comments) { placeSourceRecord(comments, record); };
    // Only Error is taken from the result, so an empty return does not prove the copy whole.
    MaybeError error = rewriteComments(read, write, edit).Error;
    return error ? Error{"output " + target + ": cannot copy " + earlier + ": " + error->Text} : MaybeError{};
}
