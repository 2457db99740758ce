#pragma once

// Small simulated desktops for snapshot tests: one app with one window whose children are given
// inline as JSON, alive for the scope, and the snapshots the builder takes of them.

#include <memory>
#include <string>
#include <vector>

#include "AccessibilitySnapshot.h"
#include "Platform.h"
#include "SimPlatform.h"
#include "SnapshotBuilder.h"

namespace tactory::testing {

class ScopedSimDesktop {
public:
    explicit ScopedSimDesktop(const std::string& json) : platform_(makeSimPlatformFromText(json)) {}

    SimPlatform& sim() { return *platform_; }
    Platform& platform() { return *platform_; }

    // The app as app discovery would describe it.
    RunningAppDescriptor runningApp(pid_t pid) {
        auto running = platform_->workspace().runningApplication(pid);
        RunningAppDescriptor app;
        if (running) {
            app.name = running->name;
            app.bundleIdentifier = running->bundleIdentifier;
            app.runningApplication = *running;
        }
        app.pid = pid;
        return app;
    }

    AppSnapshot snapshotOf(pid_t pid, SnapshotTextLimit textLimit = SnapshotTextLimit::defaults(),
                           AccessibilityTreeLimits treeLimits = AccessibilityTreeLimits::defaults(),
                           SnapshotRecoveryPolicy policy = SnapshotRecoveryPolicy::allowWindowRecovery) {
        return SnapshotBuilder::build(*platform_, runningApp(pid), {textLimit, treeLimits, policy});
    }

private:
    std::unique_ptr<SimPlatform> platform_;
};

// A desktop with the app "App" (pid 42), frontmost, whose one window "W" (number 1, 800 × 600
// points at 100, 100) holds `windowChildren`; `appFields` adds members to the app object.
inline std::string oneWindowDesktop(const std::string& windowChildren, const std::string& appFields = "") {
    return R"({"displays": [{"frame": [0, 0, 1440, 900], "primary": true}], "frontmost": 42,
        "apps": [{"pid": 42, "name": "App", "bundleIdentifier": "sample.app")" +
           (appFields.empty() ? "" : ", " + appFields) +
           R"(, "windows": [{"id": "win", "number": 1, "title": "W", "frame": [100, 100, 800, 600],
            "children": [)" + windowChildren + "]}]}]}";
}

// The tree lines after the window's own line, one string per line joined by line feeds.
inline std::string linesBelowWindow(const AppSnapshot& snapshot) {
    std::string text;
    for (size_t i = 1; i < snapshot.treeLines.size(); ++i) {
        if (i > 1) text += '\n';
        text += snapshot.treeLines[i];
    }
    return text;
}

}  // namespace tactory::testing
