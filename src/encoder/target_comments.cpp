#include "encoder/target_comments.h"

#include "media/opus_comments.h"
#include "media/picture.h"
#include "media/r128_gains.h"

WrittenComments writeTargetComments(const std::string& inputPath, const Temporary& stream, const std::string& target,
                                    const SourceRecord& record, std::optional<double> loudness, std::string& leftOut)
{
    CoverSearch cover = findCover(inputPath);
    leftOut = cover.LeftOut;
    CommentEdit edit = [&](std::vector<std::string>& comments) {
        convertGains(comments, loudness);
        placeSourceRecord(comments, record);
    };
    Rewrite rewrite = rewriteCommentsInPlace(stream.fd.get(), target, edit, cover.Found.get());
    WrittenComments written{TargetStream{rewrite.Seconds}, std::nullopt};
    if (rewrite.Fault) {
        written.Stream = Error{"output " + target + " " + rewrite.Fault->text};
    } else if (rewrite.ReadFailure) {
        written.Stream = *rewrite.ReadFailure;
    }
    if (rewrite.Error) {
        written.Error = Error{"output " + target + ": cannot write its comments: " + rewrite.Error->text};
    }
    return written;
}
