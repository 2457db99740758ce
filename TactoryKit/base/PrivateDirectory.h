#pragma once

// Directories that only this user may enter, for the files other users must neither read nor plant:
// the app agent's socket and the fixture app's state. The place is $XDG_RUNTIME_DIR when the
// session provides one, else "tactory-<uid>" in the temporary directory, made 0700 on first use.
// Either way owner and mode are checked before use, so a directory another user made or opened up
// is refused instead of trusted.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace tactory {

struct PrivateDirectoryChoice {
    std::string path;
    bool createWhenMissing = false;  // the fallback is ours to make; the session's directory is not
    friend bool operator==(const PrivateDirectoryChoice&, const PrivateDirectoryChoice&) = default;
};

// The directory for this user: an absolute $XDG_RUNTIME_DIR, else "<TMPDIR or /tmp>/tactory-<uid>"
// (a relative TMPDIR counts as unset).
PrivateDirectoryChoice privateDirectoryChoice(const std::optional<std::string>& runtimeDirectory,
                                              const std::optional<std::string>& temporaryDirectory, uid_t uid);
// The same from this process's environment.
PrivateDirectoryChoice currentPrivateDirectoryChoice();

// Why a file with this status may not be trusted, or nothing when it may: the right kind of file
// (`kindText` names it, "a directory"), owned by `uid`, closed to group and others. `subject`
// begins the sentence ("The app-agent socket /run/user/1000/tactory-agent.sock") and `modeText`
// ends it ("only its owner may use it (0600).").
std::optional<std::string> ownedPrivateFileProblem(const std::string& subject, bool rightKind, const char* kindText,
                                                   const struct stat& status, uid_t uid, const char* modeText);

// Makes the directory (mode 0700) when `createWhenMissing` allows it, then checks it without
// following a link in its place. The problem, worded with `subject` ("the fixture state
// directory"), or nothing when the directory may be used.
std::optional<std::string> preparedPrivateDirectoryProblem(const std::string& subject, const std::string& path,
                                                           bool createWhenMissing, uid_t uid);

}  // namespace tactory
