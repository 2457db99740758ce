/*
 * Picks this user's directory from the environment and checks it before use. The choice carries
 * the flag that tells the preparation step whether it may create the directory. That step then
 * reads the path's status and hands it to the shared check of kind, owner and mode. Problems come
 * back as text, and no value means that the checks passed.
 */
#include "PrivateDirectory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

PrivateDirectoryChoice privateDirectoryChoice(const std::optional<std::string>& runtimeDirectory,
                                              const std::optional<std::string>& temporaryDirectory, uid_t uid) {
    // An empty or relative value fails this test and falls through to the temporary directory.
    if (runtimeDirectory && runtimeDirectory->starts_with('/')) return {*runtimeDirectory, false};
    std::string base = temporaryDirectory && temporaryDirectory->starts_with('/') ? *temporaryDirectory : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Trailing slashes are gone by now, so "/var/tmp//" with uid 1000 gives
    // "/var/tmp/tactory-1000", while a bare "/" gives "/tactory-1000".
    if (base != "/") base += '/';
    return {base + "tactory-" + std::to_string(uid), true};
}

PrivateDirectoryChoice currentPrivateDirectoryChoice() {
    return privateDirectoryChoice(environmentValue("XDG_RUNTIME_DIR"), environmentValue("TMPDIR"), ::geteuid());
}

std::optional<std::string> ownedPrivateFileProblem(const std::string& subject, bool rightKind, const char* kindText,
                                                   const struct stat& status, uid_t uid, const char* modeText) {
    if (!rightKind) return subject + " is not " + kindText + ".";
    if (status.st_uid != uid) {
        return subject + " belongs to uid " + std::to_string(status.st_uid) + ", not to this user (uid " +
               std::to_string(uid) + ").";
    }
    // Tests the group and other bits only: 0700 and 0600 pass, 0750 leaves 050 and is refused.
    if ((status.st_mode & 077) != 0) return subject + " has mode " + octalMode(status.st_mode) + "; " + modeText;
    return std::nullopt;
}

std::optional<std::string> preparedPrivateDirectoryProblem(const std::string& subject, const std::string& path,
                                                           bool createWhenMissing, uid_t uid) {
    // EEXIST is no failure, as the directory may remain from an earlier run or have just been made
    // by another process; the checks below decide whether it will do.
    if (createWhenMissing && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return "Unable to create " + subject + " " + path + ": " + std::strerror(errno);
    }
    struct stat status {};
    // lstat: a link planted in the directory's place is refused, not followed.
    if (::lstat(path.c_str(), &status) != 0) return "Unable to use " + subject + " " + path + ": " + std::strerror(errno);
    std::string sentence = subject + " " + path;
    // The subject opens the sentence here but stands mid-sentence in the messages above, hence the
    // capital only now.
    if (sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    return ownedPrivateFileProblem(sentence, S_ISDIR(status.st_mode), "a directory", status, uid,
                                   "only its owner may enter it (0700).");
}

}  // namespace tactory
