/*
 * Picks the version to report: the bundle's Info.plist is tried first and tactoryVersion is the
 * fallback. The bundle path is passed in, and can be found by resolving the running executable
 * through /proc/self/exe. A step that fails yields nothing instead of an error, so a missing
 * bundle, an unreadable file, a malformed plist and a blank version end in the same fallback.
 */
#include "TactoryVersion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <plist/plist.h>

#include "TactoryCLI.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

// An Info.plist is a few kilobytes; anything far larger is not one.
constexpr size_t maxInfoPlistBytes = 4 * 1024 * 1024;

std::optional<std::string> readSmallFile(const std::string& path, size_t limit) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    std::string contents;
    char buffer[16384];
    bool failed = false;
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) failed = true;
        if (count <= 0) break;
        contents.append(buffer, static_cast<size_t>(count));
        // Checked after the append, so contents can pass the limit by at most one 16384-byte
        // buffer. A file of exactly `limit` bytes is accepted.
        if (contents.size() > limit) {
            failed = true;
            break;
        }
    }
    ::close(descriptor);
    if (failed) return std::nullopt;
    return contents;
}

}  // namespace

std::optional<std::string> tactoryMainBundlePath() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return std::nullopt;
    std::filesystem::path macOSDirectory = executable.parent_path();
    std::filesystem::path contents = macOSDirectory.parent_path();
    // For example /opt/X.app/Contents/MacOS/x gives /opt/X.app, while /usr/bin/x gives nothing
    // because its directory is named bin.
    if (macOSDirectory.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    std::filesystem::path bundle = contents.parent_path();
    if (bundle.empty()) return std::nullopt;
    return bundle.string();
}

std::optional<std::string> tactoryBundleInfoString(const std::string& bundlePath, const std::string& key) {
    auto data = readSmallFile((std::filesystem::path(bundlePath) / "Contents" / "Info.plist").string(), maxInfoPlistBytes);
    if (!data || data->empty()) return std::nullopt;
    plist_t root = nullptr;
    // The cast cannot truncate, since readSmallFile refuses anything over 4 MiB.
    plist_from_memory(data->data(), static_cast<uint32_t>(data->size()), &root);
    if (!root) return std::nullopt;
    // Frees the whole tree on the returns below. `node` and `text` point into that tree, so the
    // string is copied out before `owner` goes.
    std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    plist_t node = plist_dict_get_item(root, key.c_str());
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text) return std::nullopt;
    return std::string(text, static_cast<size_t>(length));
}

std::string resolvedTactoryVersion(const std::optional<std::string>& bundlePath) {
    if (bundlePath) {
        auto version = tactoryBundleInfoString(*bundlePath, "CFBundleShortVersionString");
        if (version && !isBlank(*version)) return *version;
    }
    return std::string(tactoryVersion);
}

}  // namespace tactory
