#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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
    UniqueFd OwnDirectory; // The target's directory, where the run holds none open for it.
    int Directory = -1;    // The target's, held so that a directory swapped meanwhile cannot redirect the rename.
    std::string Name;      // Within directory.
    std::string Path;      // As the encoder is given it.
    UniqueFd Fd;           // Locked while it is ours: a later run removes only one whose run has gone.
};

// ".<target's name without extension>.kalvon-<id>.opus", the name cut short enough for the
// whole to fit the file system's limit; <id> is "<pid>-<count>".
std::string temporaryName(std::string_view targetName, std::string_view id);

// Whether a file's name is of the form temporaryName makes: not a target, whatever it holds.
bool isTemporaryName(std::string_view name);

// The name up to the id, the same for every temporary of one target.
std::string temporaryPrefix(std::string_view targetName);

// Makes an unnamed file in the open directory (O_TMPFILE), or fails where the file system
// cannot. Tests stand in for a file system without it.
using MakeUnnamed = int (*)(int directory);
int makeUnnamedFile(int directory);

// A target directory opened once for all the targets that go into it, and which directory it
// was then.
struct HeldDirectory {
    UniqueFd Fd; // -1 where it could not be opened: each temporary then opens its own.
    FileIdentity Identity;
};

// The directory opened as createTemporary opens it for one target.
HeldDirectory holdDirectory(const std::string& directory);

// What one run's temporaries share: the count in their ids, and where all its targets go into
// one folder, that folder held open for them (none elsewhere).
struct RunTemporaries {
    std::atomic<uint64_t> Count{0};
    HeldDirectory Folder;
};

// Creates a temporary for the target that no other task or run has, locked before it has a
// name: made unnamed, locked, then named; where the file system has no unnamed files, created
// under its name and locked at once. Its id takes the next of the run's count. It goes into the
// run's folder while the target's path still leads there, else into the target's directory
// opened for it alone. Errors name the target, never the temporary.
Result<Temporary> createTemporary(const std::string& target, RunTemporaries& temporaries,
                                  MakeUnnamed makeUnnamed = makeUnnamedFile);

// Whether a temporary's prefix (see temporaryPrefix) is that of a target planned for the directory.
using PlannedPrefix = std::function<bool(std::string_view prefix)>;

// Removes from the directory what killed runs left: names of exactly the form temporaryName
// makes, for a target planned there, that have not changed for a minute and that no process
// holds locked. The age spares a temporary between its creation and its lock, where it had to
// be created under its name, by this or another kalvon.
void removeLeftovers(const std::string& directory, const PlannedPrefix& planned);

// Removes the temporary, if its name still holds it. Errors read "remove TEMPORARY: reason",
// naming the file that is left.
MaybeError discardTemporary(Temporary& temporary);

// Whether the file standing at a target's name may be replaced; asked only when one stands there.
using MayReplace = std::function<bool()>;

// Gives the temporary the target's name, replacing a file standing there only when mayReplace
// says so ("target T already exists" otherwise), also one that took the name meanwhile; its
// data goes on disk first when it replaces one or when durable asks (an original will go).
// Returns the identity it has there. Fails when the name no longer holds the file that was
// checked.
Result<FileIdentity> publishTemporary(Temporary& temporary, const std::string& target, const MayReplace& mayReplace,
                                      bool durable);
