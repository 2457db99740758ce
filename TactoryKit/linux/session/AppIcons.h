#pragma once

// App icons from the XDG icon themes: the PNG of a desktop entry's Icon, drawn at a requested size.

#include <optional>
#include <string>
#include <vector>

#include "Platform.h"

namespace tactory {

// The PNG files that may hold the icon named `icon`, best first: an absolute path as it is; else
// the hicolor theme's apps icons of each icon folder, the sizes nearest `pixelSize` first, then
// the pixmaps folders.
std::vector<std::string> iconFileCandidates(const std::string& icon, int pixelSize,
                                            const std::vector<std::string>& dataDirectories);

// The desktop entry's icon at `pixelSize` × `pixelSize` pixels; absent when it has none that
// can be read (only PNG icons are read).
std::optional<RGBAImage> desktopEntryIcon(const std::string& desktopEntryPath, int pixelSize);

}  // namespace tactory
