/*
 * Applies the general private-directory functions to the app agent's socket, adding the wording of
 * its messages and turning a reported problem into a thrown error. currentAppAgentSocketDirectory
 * chooses the directory from the environment, has it prepared, and only then returns its path.
 */
#include "AppAgentSocketDirectory.h"

#include <unistd.h>

#include "ComputerUseError.h"

namespace tactory {

AppAgentSocketDirectoryChoice appAgentSocketDirectoryChoice(const std::optional<std::string>& runtimeDirectory,
                                                            const std::optional<std::string>& temporaryDirectory,
                                                            uid_t uid) {
    return privateDirectoryChoice(runtimeDirectory, temporaryDirectory, uid);
}

std::optional<std::string> privateDirectoryProblem(const std::string& path, const struct stat& status, uid_t uid) {
    // The caller supplies the status: lstat lets a symbolic link be refused here, while stat would
    // describe the link's target.
    return ownedPrivateFileProblem("The app-agent socket directory " + path, S_ISDIR(status.st_mode), "a directory",
                                   status, uid, "only its owner may enter it (0700).");
}

std::optional<std::string> privateSocketProblem(const std::string& path, const struct stat& status, uid_t uid) {
    return ownedPrivateFileProblem("The app-agent socket " + path, S_ISSOCK(status.st_mode), "a socket", status, uid,
                                   "only its owner may use it (0600).");
}

void preparePrivateDirectory(const AppAgentSocketDirectoryChoice& choice, uid_t uid) {
    if (auto problem = preparedPrivateDirectoryProblem("the app-agent socket directory", choice.path,
                                                       choice.createWhenMissing, uid)) {
        throw ComputerUseError::message(*problem);
    }
}

std::string currentAppAgentSocketDirectory() {
    auto choice = currentPrivateDirectoryChoice();
    // New files normally belong to the effective user, so a directory made here passes its own
    // owner check.
    preparePrivateDirectory(choice, ::geteuid());
    return choice.path;
}

}  // namespace tactory
