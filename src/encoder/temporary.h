#pragma once

#include <string>
#include <string_view>

#include "support/error.h"
#include "support/file_identity.h"
#include "support/unique_fd.h"

// The encoder's output, written aside in the target's directory under a hidden name of its own
// until it is known to be whole: the target's name never holds a partial file, and a failed
// encode leaves an earlier target as it was. It ends in ".opus" in both formats, so that a scan
// never takes one left by a killed run for audio, and the encoder picks its Ogg muxer for it.
struct Temporary {
    UniqueFd directory; // The target's, held so that a directory swapped meanwhile cannot redirect the rename.
    std::string name;   // Within directory.
    std::string path;   // As the encoder is given it.
    UniqueFd fd;        // Locked while it is ours: a later run removes only one whose run has gone.
};

// ".<target's name without extension>.kalvon-<id>.opus", the name cut short enough for the
// whole to fit the file system's limit.
std::string temporaryName(std::string_view targetName, std::string_view id);

// Whether a file's name is one a temporary is given: not a target, whatever it holds.
bool isTemporaryName(std::string_view name);

// Creates a temporary for the target that no other task or run has; first removes what killed
// runs left in that directory (once a run). Errors name the target, never the temporary.
Result<Temporary> createTemporary(const std::string& target);

// Removes the temporary, if its name still holds it. Errors read "remove TEMPORARY: reason",
// naming the file that is left.
MaybeError discardTemporary(Temporary& temporary);

// Gives the temporary the target's name, replacing an earlier target only when replace is set
// ("target T already exists" otherwise); its data goes on disk first when it replaces one or
// when durable asks (an original will go). Returns the identity it has there. Fails when the
// name no longer holds the file that was checked.
Result<FileIdentity> publishTemporary(Temporary& temporary, const std::string& target, bool replace, bool durable);
