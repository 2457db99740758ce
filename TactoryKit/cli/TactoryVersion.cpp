/*
 * Finds the bundle around the running executable, reads one string from its Info.plist, and falls
 * back to the built-in version when either step yields nothing usable.
 */
#include "TactoryVersion.h"

#include <filesystem>

#include "Bundle.h"
#include "TactoryCLI.h"
#include "TextUtilities.h"

namespace tactory {

std::optional<std::string> tactoryMainBundlePath() {
    MainBundle bundle = MainBundle::current();
    if (!bundle.executablePath) return std::nullopt;
    std::filesystem::path directory = std::filesystem::path(*bundle.executablePath).parent_path();
    // For X/Contents/MacOS/tool the directory is named MacOS and its parent Contents; a tool in
    // /usr/local/bin fails the first test and has no bundle.
    if (directory.filename() != "MacOS" || directory.parent_path().filename() != "Contents") return std::nullopt;
    if (bundle.path.empty()) return std::nullopt;
    return bundle.path;
}

std::optional<std::string> tactoryBundleInfoString(const std::string& bundlePath, const std::string& key) {
    auto info = BundleInfo::read(bundlePath);
    if (!info) return std::nullopt;
    return info->string(key);
}

std::string resolvedTactoryVersion(const std::optional<std::string>& bundlePath) {
    if (bundlePath) {
        auto version = tactoryBundleInfoString(*bundlePath, "CFBundleShortVersionString");
        if (version && !isBlank(*version)) return *version;
    }
    return std::string(tactoryVersion);
}

}  // namespace tactory
