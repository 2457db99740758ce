#pragma once

// Where the app agent's socket lives: a directory only its user can enter. That is
// $XDG_RUNTIME_DIR when the session provides one, else "tactory-<uid>" in the temporary directory,
// made 0700 on first use. Either way the directory's owner and mode are checked before use, so a
// directory another user made or opened up is refused instead of trusted.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "PrivateDirectory.h"

namespace tactory {

using AppAgentSocketDirectoryChoice = PrivateDirectoryChoice;

// The directory for this user: an absolute $XDG_RUNTIME_DIR, else "<TMPDIR or /tmp>/tactory-<uid>"
// (a relative TMPDIR counts as unset).
AppAgentSocketDirectoryChoice appAgentSocketDirectoryChoice(const std::optional<std::string>& runtimeDirectory,
                                                            const std::optional<std::string>& temporaryDirectory,
                                                            uid_t uid);

// Why a directory with this status may not hold the socket, or nothing when it may: it must be a
// real directory (not a link), owned by `uid`, with no access for group or others.
std::optional<std::string> privateDirectoryProblem(const std::string& path, const struct stat& status, uid_t uid);
// Why a socket file with this status may not be trusted, or nothing: a socket owned by `uid`,
// readable and writable by its owner only.
std::optional<std::string> privateSocketProblem(const std::string& path, const struct stat& status, uid_t uid);

// Makes the directory when the choice allows it and checks it. Throws ComputerUseError::message
// with the problem.
void preparePrivateDirectory(const AppAgentSocketDirectoryChoice& choice, uid_t uid);

// The checked socket directory of this process's user, from this process's environment.
std::string currentAppAgentSocketDirectory();

}  // namespace tactory
