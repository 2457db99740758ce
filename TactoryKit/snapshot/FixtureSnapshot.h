#pragma once

// The snapshot of the fixture app, made from the state it publishes instead of an accessibility
// tree: one line per element in index order, "4 AXTextField Name (focused) ID: fixture-input
// Value: Ada Frame: x=20, y=80, w=200, h=24", the element with index 0 unindented and every other
// one indented by four blanks.

#include <optional>

#include "AccessibilitySnapshot.h"
#include "FixtureRecords.h"
#include "Platform.h"

namespace tactory {

// An element published with an empty identifier has none: its line shows no ID and the tools
// refuse to address it, since no command could name it.
AppSnapshot buildFixtureSnapshot(const RunningAppDescriptor& app, const FixtureAppState& state);

// The snapshot of `app` when it is the fixture app and has published its state; nothing otherwise
// (the app is then walked like any other). Throws ComputerUseError::stateUnavailable when the state
// file exists but cannot be read.
std::optional<AppSnapshot> publishedFixtureSnapshot(Platform& platform, const RunningAppDescriptor& app);

}  // namespace tactory
