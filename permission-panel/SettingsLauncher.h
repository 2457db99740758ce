#pragma once

// Opens the desktop's settings where a permission is handled. On X11 desktops the accessibility
// pane is the settings app's accessibility panel (GNOME Settings' "universal-access"); screen
// capture needs no permission on X11, so nothing opens for it. Nothing is reported either way.

#include <string>
#include <vector>

namespace corvane {

// The command that opens `pane`, or an empty list when there is nothing to open.
std::vector<std::string> settingsPaneCommand(const std::string& pane, bool settingsAppInstalled);

void openSettingsPane(const std::string& pane);

}  // namespace corvane
