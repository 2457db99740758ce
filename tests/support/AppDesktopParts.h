/*
 * Turns plain records of apps into a JSON document and builds a simulated platform from it. A test
 * fills in DesktopParts, desktopJSON writes it out with the help of appJSON, and
 * ScopedPartsDesktop owns the resulting platform and its starting time. Afterwards the test reads
 * launches and elapsed time back from that platform's event log and clock.
 */
#pragma once

// Small simulated desktops for the app discovery, permission and service tests, described by the
// seam's own records (running, installed and recently used apps) and loaded through the sim
// desktop's JSON loader, alive for the scope.

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Platform.h"
#include "SimPlatform.h"

namespace tactory::testing {

// The defaults describe a desktop without apps on which both permissions are granted, so a test
// sets only what it is about.
struct DesktopParts {
    std::vector<RunningApp> running;
    std::optional<pid_t> frontmost;  // by default the first app marked active
    std::vector<InstalledApp> installed;
    // Installed paths whose launch starts an app (given here, not running until launched).
    std::map<std::string, RunningApp> launches;
    std::vector<RecentAppUse> recent;
    double wallSeconds = 0;
    bool trusted = true;
    bool canCapture = true;
    std::optional<std::string> systemDatabasePath;
};

// Whether the app runs is the caller's decision, not read from the record. Optional fields that
// are unset are left out rather than written as null.
inline nlohmann::ordered_json appJSON(const RunningApp& app, bool running) {
    nlohmann::ordered_json json = {{"pid", app.pid}, {"name", app.name}, {"running", running}};
    if (app.bundleIdentifier) json["bundleIdentifier"] = *app.bundleIdentifier;
    if (app.bundlePath) json["bundlePath"] = *app.bundlePath;
    if (app.executablePath) json["executablePath"] = *app.executablePath;
    if (!app.otherNames.empty()) json["otherNames"] = app.otherNames;
    // Any policy other than regular and accessory is written as prohibited.
    json["activationPolicy"] = app.activationPolicy == ActivationPolicy::regular     ? "regular"
                               : app.activationPolicy == ActivationPolicy::accessory ? "accessory"
                                                                                     : "prohibited";
    return json;
}

inline nlohmann::ordered_json desktopJSON(const DesktopParts& parts) {
    nlohmann::ordered_json apps = nlohmann::ordered_json::array();
    std::optional<pid_t> frontmost = parts.frontmost;
    for (const auto& app : parts.running) {
        if (!app.isTerminated) apps.push_back(appJSON(app, true));
        // Once a pid is set, given or found, later active apps no longer change it: with 20 and 30
        // both active, 20 stays in front.
        if (app.isActive && !frontmost) frontmost = app.pid;
    }
    // A terminated app is one the workspace no longer lists.
    for (const auto& app : parts.running) {
        if (app.isTerminated) apps.push_back(appJSON(app, false));
    }
    // Launchable apps must be in the list although they don't run yet, because an installed entry
    // refers to them by pid.
    for (const auto& [path, app] : parts.launches) apps.push_back(appJSON(app, false));

    nlohmann::ordered_json installed = nlohmann::ordered_json::array();
    for (const auto& app : parts.installed) {
        nlohmann::ordered_json entry = {{"path", app.path}};
        if (app.bundleIdentifier) entry["bundleIdentifier"] = *app.bundleIdentifier;
        if (app.name) entry["name"] = *app.name;
        if (app.executablePath) entry["executablePath"] = *app.executablePath;
        if (app.windowClass) entry["windowClass"] = *app.windowClass;
        // The link is made only if the key in launches equals the installed path exactly. A launch
        // to pid 50 writes "launches": 50, and the app with that pid was added above.
        if (auto launch = parts.launches.find(app.path); launch != parts.launches.end()) entry["launches"] = launch->second.pid;
        installed.push_back(entry);
    }
    nlohmann::ordered_json recent = nlohmann::ordered_json::array();
    for (const auto& use : parts.recent) {
        nlohmann::ordered_json entry = {{"path", use.path}};
        if (use.bundleIdentifier) entry["bundleIdentifier"] = *use.bundleIdentifier;
        if (use.name) entry["name"] = *use.name;
        if (use.lastUsedDate) entry["lastUsed"] = *use.lastUsedDate;
        if (use.useCount) entry["useCount"] = *use.useCount;
        // The two flags are written only when true; a missing key stands for false.
        if (use.isBackgroundOnly) entry["backgroundOnly"] = true;
        if (use.isAgentApp) entry["agentApp"] = true;
        recent.push_back(entry);
    }
    nlohmann::ordered_json permissions = {{"accessibility", parts.trusted}, {"screenCapture", parts.canCapture}};
    if (parts.systemDatabasePath) permissions["systemDatabase"] = *parts.systemDatabasePath;

    // The single display of 1440 by 900 is fixed; DesktopParts has no field to change it.
    nlohmann::ordered_json document = {
        {"displays", {{{"id", 1}, {"frame", {0, 0, 1440, 900}}, {"primary", true}}}},
        {"permissions", permissions},
        {"clock", {{"wallStart", parts.wallSeconds}}},
        {"apps", apps},
        {"installed", installed},
        {"recent", recent},
    };
    // With no frontmost app the key is left out altogether.
    if (frontmost) document["frontmost"] = *frontmost;
    return document;
}

// Owns the platform, so references from sim() and platform(), which are the same object, are valid
// only while this lives.
class ScopedPartsDesktop {
public:
    explicit ScopedPartsDesktop(const DesktopParts& parts)
        : sim_(makeSimPlatform(desktopJSON(parts))), start_(sim_->clock().now()) {}

    SimPlatform& sim() { return *sim_; }
    Platform& platform() { return *sim_; }
    // The paths the workspace was asked to launch, in order.
    std::vector<std::string> launchedPaths() const {
        std::vector<std::string> paths;
        for (const auto& event : sim_->events()) {
            // value() with a default lets events that lack a key pass without an exception.
            if (event.value("kind", "") == "launch") paths.push_back(event.value("path", ""));
        }
        return paths;
    }
    // Simulated time spent in pauses since the desktop was installed.
    double sleptSeconds() const { return std::chrono::duration<double>(sim_->clock().now() - start_).count(); }

private:
    // Must stay declared before start_, whose initializer reads this platform's clock.
    std::unique_ptr<SimPlatform> sim_;
    Clock::TimePoint start_;
};

// Sets the four common fields and leaves the rest at their defaults; a test changes the returned
// copy if it needs more.
inline RunningApp runningApp(pid_t pid, std::string name, std::optional<std::string> bundleIdentifier,
                             ActivationPolicy policy = ActivationPolicy::regular) {
    RunningApp app;
    app.pid = pid;
    app.name = std::move(name);
    app.bundleIdentifier = std::move(bundleIdentifier);
    app.activationPolicy = policy;
    return app;
}

}  // namespace tactory::testing
