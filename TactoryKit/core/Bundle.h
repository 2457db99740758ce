#pragma once

// Application bundles: a directory "<name>.app" holding "Contents/Info.plist" and the executable it
// names in "Contents/MacOS/". The build tree makes one (build/Tactory.app).

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace tactory {

// A path without "." and ".." components or a trailing separator.
std::string standardizedPath(const std::string& path);

// The string and Boolean values of one bundle's Info.plist.
struct BundleInfo {
    std::string path;
    std::map<std::string, std::variant<std::string, bool>> values;

    // Absent when the bundle has no readable Info.plist.
    static std::optional<BundleInfo> read(const std::string& bundlePath);
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::string> bundleIdentifier() const { return string("CFBundleIdentifier"); }
};

// The bundle the running executable belongs to: "X.app" when the executable sits in
// "X.app/Contents/MacOS", otherwise the executable's own directory.
struct MainBundle {
    std::string path;
    std::optional<std::string> executablePath;

    // From the executable's real path (/proc/self/exe), symbolic links resolved.
    static MainBundle current();
    static MainBundle forExecutable(const std::string& executablePath);
    std::optional<std::string> bundleIdentifier() const;
};

}  // namespace tactory
