#include "encoder/target_comments.h"

#include "encoder/target_check.h"
#include "media/opus_comments.h"
#include "media/picture.h"

MaybeError writeTargetComments(const std::string& inputPath, const Temporary& stream, const std::string& target,
                               const SourceRecord& record, std::string& leftOut)
{
    CoverSearch cover = findCover(inputPath);
    leftOut = cover.LeftOut;
    CommentEdit edit = [&](std::vector<std::string>& comments) {
        if (cover.Found) {
            setPictureComment(comments, *cover.Found);
        }
        placeSourceRecord(comments, record);
    };
    MaybeError error = rewriteCommentsInPlace(stream.fd.get(), target, edit);
    if (!error) {
        error = checkTarget(stream.fd.get(), target).error();
    }
    return error ? Error{"output " + target + ": cannot write its comments: " + error->text} : MaybeError{};
}
