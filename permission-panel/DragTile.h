#pragma once

// The tile the user drags into the settings app's permission list: the host's icon and title. The
// drag starts on the mouse press and carries the file URI of the host's app.

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace corvane {

inline constexpr int dragTileHeight = 43;

// A new tile widget; it owns its icon and texts.
GtkWidget* makeDragTile(const std::string& appPath, const std::string& title, const std::optional<std::string>& iconPath);

}  // namespace corvane
