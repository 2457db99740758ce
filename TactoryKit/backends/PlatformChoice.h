#pragma once

// The process-wide choice of desktop, made by the executable: the sim desktop named by
// TACTORY_SIM_DESKTOP when set, else the real desktop. The logic never asks for it; it is handed
// the platform.

#include <memory>

#include "Platform.h"

namespace tactory {

// A new platform chosen by the environment. Throws PlatformUnavailableError when it cannot be
// created (a bad desktop file names the place in the file).
std::unique_ptr<Platform> makePlatformFromEnvironment();

// The executable's platform: chosen by the environment on the first use of one of its services,
// so that commands that never touch the desktop (help, version) never fail for a bad desktop file.
// A failed creation throws PlatformUnavailableError from that use and is tried again on the next.
Platform& processPlatform();

// A new main loop for our own windows: they are GTK windows, served by GLib's main loop whichever
// desktop answers the tools.
std::unique_ptr<MainLoop> makeWindowsMainLoop();

}  // namespace tactory
