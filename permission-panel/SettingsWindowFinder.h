#pragma once

// The desktop's settings app on X11: its windows on screen and whether it is in front. The settings
// app is told by its window class (GNOME Settings, KDE System Settings, Xfce's settings manager);
// the first one listed names the process whose windows count.

#include <X11/Xlib.h>

#include <vector>

#include "PanelPlacement.h"

namespace corvane {

struct SettingsWindowsOnScreen {
    std::vector<SettingsWindowCandidate> candidates;  // bounds in top-left points, front to back
    bool frontmost = false;
};

SettingsWindowsOnScreen findSettingsWindows(Display* display);

// Whether an X window class names a settings app (compared without letter case).
bool isSettingsWindowClass(const char* instanceOrClass);

}  // namespace corvane
