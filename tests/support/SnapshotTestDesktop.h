#pragma once

// Small simulated desktops for snapshot tests: one app with one window whose children are given
// inline as JSON, installed as the process's platform for the life of the scope.

#include <string>
#include <vector>

#include "AccessibilitySnapshot.h"
#include "SnapshotBuilder.h"
#include "Platform.h"
#include "SimPlatform.h"

namespace tactory::testing {

class ScopedSimDesktop {
public:
    explicit ScopedSimDesktop(const std::string& json) {
        auto platform = makeSimPlatformFromText(json);
        sim_ = platform.get();
        setCurrentPlatform(std::move(platform));
    }
    ~ScopedSimDesktop() { setCurrentPlatform(nullptr); }
    ScopedSimDesktop(const ScopedSimDesktop&) = delete;
    ScopedSimDesktop& operator=(const ScopedSimDesktop&) = delete;

    SimPlatform& sim() { return *sim_; }

private:
    SimPlatform* sim_ = nullptr;
};

// The app as app discovery would describe it.
inline RunningAppDescriptor runningApp(pid_t pid) {
    auto running = currentPlatform().workspace().runningApplication(pid);
    RunningAppDescriptor app;
    if (running) {
        app.name = running->name;
        app.bundleIdentifier = running->bundleIdentifier;
        app.runningApplication = *running;
    }
    app.pid = pid;
    return app;
}

// A desktop with the app "App" (pid 42), frontmost, whose one window "W" (number 1, 800 × 600
// points at 100, 100) holds `windowChildren`; `appFields` adds members to the app object.
inline std::string oneWindowDesktop(const std::string& windowChildren, const std::string& appFields = "") {
    return R"({"displays": [{"frame": [0, 0, 1440, 900], "primary": true}], "frontmost": 42,
        "apps": [{"pid": 42, "name": "App", "bundleIdentifier": "sample.app")" +
           (appFields.empty() ? "" : ", " + appFields) +
           R"(, "windows": [{"id": "win", "number": 1, "title": "W", "frame": [100, 100, 800, 600],
            "children": [)" + windowChildren + "]}]}]}";
}

inline AppSnapshot snapshotOf(pid_t pid, SnapshotTextLimit textLimit = SnapshotTextLimit::defaults(),
                              AccessibilityTreeLimits treeLimits = AccessibilityTreeLimits::defaults(),
                              SnapshotRecoveryPolicy policy = SnapshotRecoveryPolicy::allowWindowRecovery) {
    return SnapshotBuilder::build(runningApp(pid), textLimit, treeLimits, policy);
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
