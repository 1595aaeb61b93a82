#include "encoder/target_comments.h"

#include "encoder/target_check.h"
#include "media/opus_comments.h"
#include "media/picture.h"
#include "media/r128_gains.h"
#include "support/output.h"
#include "support/read_only_file.h"

MaybeError writeTargetComments(const std::string& inputPath, const Temporary& stream, const std::string& target,
                               const SourceRecord& record, std::optional<double> loudness, std::string& leftOut)
{
    CoverSearch cover = findCover(inputPath);
    leftOut = cover.LeftOut;
    CommentEdit edit = [&](std::vector<std::string>& comments) {
        convertGains(comments, loudness);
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

MaybeError copyTargetWithRecord(int earlierFd, const std::string& earlier, const Temporary& stream,
                                const std::string& target, const SourceRecord& record)
{
    ReadStream read = [&](uint64_t offset, uint8_t* into, size_t length) {
        return readFullyAt(earlierFd, offset, into, length, earlier);
    };
    WriteStream write = [&](const uint8_t* data, size_t size) {
        return writeWhole(stream.fd.get(), {reinterpret_cast<const char*>(data), size}, target);
    };
    CommentEdit edit = [&](std::vector<std::string>& comments) { placeSourceRecord(comments, record); };
    MaybeError error = rewriteComments(read, write, edit);
    return error ? Error{"output " + target + ": cannot copy " + earlier + ": " + error->text} : MaybeError{};
}
