#pragma once

// Finds and loads our GTK windows module, once for the process, the first time a window shows.

#include <string>

#include "TactoryWindows.h"

namespace tactory::windows {

// The module's place in the bundle: Contents/PlugIns/TactoryWindows.so beside Contents/MacOS/,
// from the real path of the executable `executablePath`.
std::string tactoryWindowsModulePath(const std::string& executablePath);

// The module's table, loaded on the first call. Throws std::runtime_error naming the module's path
// and the loader's reason when the module is missing, does not load or is from another build; a
// later call tries again.
const TactoryWindows& loadTactoryWindows();

}  // namespace tactory::windows
