#pragma once

// A simulated desktop without displays or apps, for the code under test that needs a platform to
// be made but never reaches the desktop.

#include <memory>

#include "SimPlatform.h"

namespace tactory::testing {

inline std::unique_ptr<SimPlatform> emptyDesktop() { return makeSimPlatformFromText(R"({"apps": []})"); }

}  // namespace tactory::testing
