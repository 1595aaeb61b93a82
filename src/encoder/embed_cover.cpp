#include "encoder/embed_cover.h"

#include <cerrno>
#include <unistd.h>

#include "discovery/path_rules.h"
#include "encoder/target_check.h"
#include "media/opus_comments.h"
#include "media/picture.h"
#include "support/file_ops.h"
#include "support/read_only_file.h"
#include "support/system_error.h"

namespace {

// Hidden, and with no audio extension, so that a walk over the output never takes it for input.
std::string siblingOf(const std::string& path)
{
    std::string name(1, '.');
    name.append(lastElement(path)).append(".cover-").append(std::to_string(getpid()));
    return joinPath(directoryPart(path), name);
}

MaybeError writeSibling(const std::string& streamPath, const std::string& sibling, const Picture& picture)
{
    ReadOnlyFile source(streamPath);
    if (source.fd < 0) {
        return systemError("open", streamPath, errno);
    }
    Result<int> destination = createNewFile(sibling, 0644);
    if (destination.error) {
        return destination.error;
    }
    MaybeError error = embedPicture(source.fd, streamPath, destination.value, sibling, picture);
    MaybeError closed = closeWritten(destination.value, sibling);
    return error ? error : closed;
}

MaybeError replaceWithSibling(const std::string& streamPath, const std::string& sibling, const Picture& picture)
{
    MaybeError error = writeSibling(streamPath, sibling, picture);
    if (!error) {
        error = checkTarget(sibling);
    }
    if (!error) {
        error = renameEntry(sibling, streamPath);
    }
    return error;
}

} // namespace

MaybeError embedCover(const std::string& inputPath, const std::string& streamPath)
{
    CoverSearch cover = findCover(inputPath);
    if (!cover.Found) {
        return std::nullopt;
    }
    std::string sibling = siblingOf(streamPath);
    MaybeError error = replaceWithSibling(streamPath, sibling, *cover.Found);
    if (error) {
        if (entryExists(sibling)) {
            removeEntry(sibling); // The failure to report is the one before.
        }
        return Error{"output " + streamPath + ": cannot embed the cover: " + error->text};
    }
    return std::nullopt;
}
