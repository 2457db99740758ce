#pragma once

// Where the product's application bundle Tactory.app is, and the clients under which the system may
// have recorded a permission grant for this program.
//
// A bundle is a directory "<name>.app" holding "Contents/Info.plist" and the executable it names in
// "Contents/MacOS/". The build tree makes one (build/Tactory.app); installed trees carry it under a
// package manager's prefix or an application directory.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Bundle.h"
#include "PermissionDatabase.h"
#include "Platform.h"

namespace tactory {

namespace PermissionSupport {

inline constexpr const char* bundleIdentifier = "com.brenwick.tactory";
inline constexpr const char* developmentBundleIdentifier = "com.brenwick.tactory.dev";
inline constexpr const char* bundleDisplayName = "Tactory";
inline constexpr const char* developmentBundleDisplayName = "Tactory (Dev)";
inline constexpr const char* releaseBundleName = "Tactory.app";
inline constexpr const char* developmentBundleName = "Tactory (Dev).app";
const std::vector<std::string>& npmPackageNames();

bool isTactoryBundleIdentifier(const std::optional<std::string>& identifier);

// The product's application bundle, or nothing: the running bundle, else an installed one (the
// workspace's record first), else a development build above the executable.
std::optional<std::string> currentAppBundleURL(Workspace& workspace);
std::optional<std::string> currentAppBundleURL(Workspace& workspace, const MainBundle& mainBundle);

// The three searches of currentAppBundleURL, each usable alone.
std::optional<std::string> resolvedMainAppBundleURL(const MainBundle& mainBundle);
std::optional<std::string> preferredInstalledAppBundleURL(Workspace& workspace);
std::optional<std::string> preferredInstalledAppBundleURL(const std::vector<std::string>& candidates);
std::optional<std::string> fallbackDevelopmentAppBundleURL(const MainBundle& mainBundle);
// Every valid installed release bundle, in the order of preference: the workspace's record, the
// application directories, then the package managers' prefixes.
std::vector<std::string> installedAppBundleCandidates(Workspace& workspace);

// True when `bundlePath` holds an Info.plist naming an executable that exists in Contents/MacOS and
// a bundle identifier in `acceptedBundleIdentifiers`.
bool isValidAppBundle(const std::string& bundlePath, const std::set<std::string>& acceptedBundleIdentifiers);

// Search folders. Each list is standardized and freed of duplicates, first occurrence kept.
std::vector<std::string> standardApplicationDirectories();
std::vector<std::string> packageManagerPrefixes();
std::vector<std::string> npmGlobalNodeModulesRoots();
std::vector<std::string> homebrewPrefixes();

// The clients under which the system may know this program, in query order.
std::vector<PermissionClientRecord> currentPermissionClients(Workspace& workspace);
std::vector<PermissionClientRecord> permissionClients(const std::optional<std::string>& primaryBundleURL,
                                                      const std::optional<std::string>& runningBundleURL,
                                                      const std::optional<std::string>& mainBundleIdentifier,
                                                      bool includeCanonicalBundleIdentifier,
                                                      const std::string& canonicalBundleIdentifier);

// "CFBundleDisplayName", else "CFBundleName", else the product name for the bundle's identifier.
std::string currentBundleDisplayName(const std::optional<BundleInfo>& bundle);
std::string currentBundleDisplayName();
// The name the companion panel's drag tile shows for the located bundle: its "CFBundleDisplayName",
// else its "CFBundleName", else "Tactory", also for a development bundle and without a bundle.
std::string bundleTileTitle(const std::optional<std::string>& bundlePath);

using tactory::standardizedPath;

}  // namespace PermissionSupport
}  // namespace tactory
