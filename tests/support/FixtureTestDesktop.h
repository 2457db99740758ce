#pragma once

// The fixture app on a small simulated desktop: "TactoryFixture" (pid 77) with one window, and a
// private runtime directory for the scope in which its state file is published.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "ActionTestDesktop.h"
#include "FixtureBridge.h"

namespace tactory::testing {

inline const char* const fixtureDesktopJSON = R"({
  "displays": [{"frame": [0, 0, 1440, 900], "primary": true}],
  "frontmost": 77,
  "apps": [{"pid": 77, "name": "TactoryFixture", "windows": [{"number": 5, "title": "Walked", "frame": [100, 50, 640, 480],
    "children": [{"role": "AXButton", "title": "Walked button", "frame": [120, 90, 100, 30]}]}]}]
})";

// $XDG_RUNTIME_DIR points to a directory of the scope's own (0700), removed at its end.
class ScopedFixtureRuntime {
public:
    ScopedFixtureRuntime() : directory_(makeDirectory()), environment_("XDG_RUNTIME_DIR", directory_.c_str()) {}
    ~ScopedFixtureRuntime() { std::filesystem::remove_all(directory_); }
    ScopedFixtureRuntime(const ScopedFixtureRuntime&) = delete;
    ScopedFixtureRuntime& operator=(const ScopedFixtureRuntime&) = delete;

    void publish(const FixtureAppState& state) const { FixtureBridge().writeState(state); }
    std::string stateFilePath() const { return FixtureBridge().stateFilePath(); }

private:
    static std::string makeDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tactory-fixture-runtime-XXXXXX").string();
        return ::mkdtemp(pattern.data()) ? pattern : "";
    }
    std::string directory_;
    ScopedEnvironment environment_;
};

// The state the tests publish: a window of 640 × 480 at (100, 50) holding a text input (focused),
// a button, a drag pad with a badge inside it, a list, and a decoration without identifier. The
// elements are published out of index order.
inline FixtureAppState sampleFixtureState() {
    FixtureAppState state;
    state.processIdentifier = 77;
    state.windowTitle = "TactoryFixture";
    state.windowBounds = {100, 50, 640, 480};
    state.focusedIdentifier = "fixture-input";
    state.elements = {
        {"fixture-window", 0, "AXWindow", "TactoryFixture", std::nullopt, {"AXRaise"}, {0, 0, 640, 480}},
        {"fixture-button-increment", 2, "AXButton", "Increment", "0", {}, {20, 40, 100, 30}},
        {"fixture-input", 1, "AXTextField", "Name", "hi", {}, {20, 80, 200, 24}},
        {"fixture-drag-pad", 3, "AXGroup", "Drag pad", std::nullopt, {}, {20, 120, 300, 200}},
        {"fixture-badge", 4, "AXImage", std::nullopt, std::nullopt, {}, {40, 140, 20, 20}},
        {"fixture-list", 5, "AXList", "Rows", "rows 1-10 of 40", {"AXScrollDownByPage"}, {340, 40, 280, 300}},
        {"", 6, "AXStaticText", std::nullopt, "Decoration", {}, {400, 400, 100, 20}},
    };
    state.isActive = false;
    state.isKeyWindow = false;
    state.activationLossCount = 0;
    state.keyWindowLossCount = 0;
    return state;
}

}  // namespace tactory::testing
