#pragma once

// The version the command line prints, read from the application bundle's Info.plist.

#include <optional>
#include <string>

namespace tactory {

// The application bundle that holds this executable: the directory X when the executable's real
// path is X/Contents/MacOS/<name>. Absent when the executable does not sit in a bundle.
std::optional<std::string> tactoryMainBundlePath();

// A string value of the bundle's Contents/Info.plist (XML or binary). Absent when the file is
// missing, unreadable, malformed or too large, when the key is missing, or when its value is not a string.
std::optional<std::string> tactoryBundleInfoString(const std::string& bundlePath, const std::string& key);

// The bundle's "CFBundleShortVersionString", unchanged, when it is a string that is not blank;
// otherwise the fixed version (also when there is no bundle).
std::string resolvedTactoryVersion(const std::optional<std::string>& bundlePath);

}  // namespace tactory
