#include "AppAgentSocketDirectory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ComputerUseError.h"

namespace tactory {
namespace {

std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

AppAgentSocketDirectoryChoice appAgentSocketDirectoryChoice(const std::optional<std::string>& runtimeDirectory,
                                                            const std::optional<std::string>& temporaryDirectory,
                                                            uid_t uid) {
    if (runtimeDirectory && runtimeDirectory->starts_with('/')) return {*runtimeDirectory, false};
    std::string base = temporaryDirectory && temporaryDirectory->starts_with('/') ? *temporaryDirectory : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base += '/';
    return {base + "tactory-" + std::to_string(uid), true};
}

namespace {

// The one rule of both checks: the right kind of file, owned by `uid`, closed to group and others.
std::optional<std::string> ownedPrivateProblem(const std::string& prefix, bool rightKind, const char* kindText,
                                               const struct stat& status, uid_t uid, const char* modeText) {
    if (!rightKind) return prefix + " is not " + kindText + ".";
    if (status.st_uid != uid) {
        return prefix + " belongs to uid " + std::to_string(status.st_uid) + ", not to this user (uid " +
               std::to_string(uid) + ").";
    }
    if ((status.st_mode & 077) != 0) return prefix + " has mode " + octalMode(status.st_mode) + "; " + modeText;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> privateDirectoryProblem(const std::string& path, const struct stat& status, uid_t uid) {
    return ownedPrivateProblem("The app-agent socket directory " + path, S_ISDIR(status.st_mode), "a directory", status,
                               uid, "only its owner may enter it (0700).");
}

std::optional<std::string> privateSocketProblem(const std::string& path, const struct stat& status, uid_t uid) {
    return ownedPrivateProblem("The app-agent socket " + path, S_ISSOCK(status.st_mode), "a socket", status, uid,
                               "only its owner may use it (0600).");
}

void preparePrivateDirectory(const AppAgentSocketDirectoryChoice& choice, uid_t uid) {
    if (choice.createWhenMissing && ::mkdir(choice.path.c_str(), 0700) != 0 && errno != EEXIST) {
        throw ComputerUseError::message("Unable to create the app-agent socket directory " + choice.path + ": " +
                                        std::strerror(errno));
    }
    struct stat status {};
    // lstat: a link planted in the directory's place is refused, not followed.
    if (::lstat(choice.path.c_str(), &status) != 0) {
        throw ComputerUseError::message("Unable to use the app-agent socket directory " + choice.path + ": " +
                                        std::strerror(errno));
    }
    if (auto problem = privateDirectoryProblem(choice.path, status, uid)) throw ComputerUseError::message(*problem);
}

std::string currentAppAgentSocketDirectory() {
    auto choice = appAgentSocketDirectoryChoice(environmentValue("XDG_RUNTIME_DIR"), environmentValue("TMPDIR"), ::geteuid());
    preparePrivateDirectory(choice, ::geteuid());
    return choice.path;
}

}  // namespace tactory
