// Running apps, activation, launching, URLs, installed apps and recent use on the simulated desktop.
// Launching an installed app starts the not-yet-running app its entry names ("launches"); activation,
// launches, URL opens and app openings are recorded in the event log. A settings link opens the
// settings app ("com.apple.systempreferences") when the desktop has one.

#include <algorithm>

#include "SimServices.h"

namespace tactory::sim {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

// Works on a copy, so the stored flags stay as they are, and takes no lock itself because its
// callers already hold the mutex. With no frontmost app no pid compares equal, so isActive is
// false.
RunningApp SimWorkspace::describe(const App& app) const {
    RunningApp info = app.info;
    info.isActive = desktop_.frontmost == app.info.pid;
    info.isTerminated = !app.running;
    return info;
}

std::vector<RunningApp> SimWorkspace::runningApplications() {
    Lock lock(desktop_.mutex);
    std::vector<RunningApp> list;
    for (const App& app : desktop_.apps) {
        if (app.running) list.push_back(describe(app));
    }
    return list;
}

std::optional<RunningApp> SimWorkspace::frontmostApplication() {
    Lock lock(desktop_.mutex);
    if (!desktop_.frontmost) return std::nullopt;
    const App* app = desktop_.appByPID(*desktop_.frontmost);
    // Being frontmost is not enough: a pid that names no app, or an app that is not running, gives
    // nothing.
    if (!app || !app->running) return std::nullopt;
    return describe(*app);
}

std::optional<RunningApp> SimWorkspace::runningApplication(pid_t pid) {
    Lock lock(desktop_.mutex);
    const App* app = desktop_.appByPID(pid);
    if (!app || !app->running) return std::nullopt;
    return describe(*app);
}

// The shared step behind activation, launching and opening by bundle identifier. The caller must
// hold the mutex and pass a valid index. It records nothing, so each public call logs its own kind
// of event. A stopped or refusing app returns false before anything changes, leaving the previous
// frontmost app in place.
bool SimWorkspace::activateLocked(size_t appIndex) {
    App& app = desktop_.apps[appIndex];
    if (!app.running || app.refusesActivation) return false;
    desktop_.frontmost = app.info.pid;
    app.info.isHidden = false;
    desktop_.bringToFront(appIndex, std::nullopt);
    return true;
}

bool SimWorkspace::activate(pid_t pid, bool allWindows) {
    Lock lock(desktop_.mutex);
    auto index = desktop_.appIndexByPID(pid);
    // An unknown pid short-circuits to false, and the failed attempt is still recorded. allWindows
    // only reaches the log; it does not alter the activation.
    bool done = index && activateLocked(*index);
    desktop_.record({{"kind", "activate"}, {"pid", pid}, {"allWindows", allWindows}, {"result", done}});
    return done;
}

// Clears the hidden flag without making the app frontmost, unlike activateLocked. An unknown or
// stopped pid gives false but is logged all the same.
bool SimWorkspace::unhide(pid_t pid) {
    Lock lock(desktop_.mutex);
    App* app = desktop_.appByPID(pid);
    bool done = app && app->running;
    if (done) app->info.isHidden = false;
    desktop_.record({{"kind", "unhide"}, {"pid", pid}, {"result", done}});
    return done;
}

// Tries the running apps first and the installed entry second, and ignores the milliseconds
// argument, since nothing here waits. The outcome ends with either a pid or an error message, and
// the event carries the same one of the two.
Workspace::LaunchOutcome SimWorkspace::launchApplication(const std::string& path, std::chrono::milliseconds) {
    Lock lock(desktop_.mutex);
    LaunchOutcome outcome;
    auto installed = std::find_if(desktop_.installed.begin(), desktop_.installed.end(),
                                  [&](const Installed& entry) { return entry.info.path == path; });
    // An app that runs already from this path is activated instead.
    for (size_t i = 0; i < desktop_.apps.size(); ++i) {
        const App& app = desktop_.apps[i];
        if (app.running && app.info.bundlePath == path) {
            // The result is not used: an app that refuses activation still counts as launched and
            // reports its pid. The loop does not stop at a match, so with several running apps
            // from this path the last one's pid is returned.
            activateLocked(i);
            outcome.pid = app.info.pid;
        }
    }
    // An app that already runs needs no installed entry; a missing entry becomes an error only
    // when no running app matched.
    if (!outcome.pid) {
        if (installed == desktop_.installed.end()) {
            outcome.errorMessage = "No application at " + path;
        } else if (!installed->launches) {
            outcome.errorMessage = "The application at " + path + " did not start";
        } else {
            auto index = desktop_.appIndexByPID(*installed->launches);
            // The flag must be set before activating, because activateLocked turns away an app
            // that is not running.
            desktop_.apps[*index].running = true;
            activateLocked(*index);
            outcome.pid = *installed->launches;
        }
    }
    nlohmann::json event = {{"kind", "launch"}, {"path", path}};
    if (outcome.pid) event["pid"] = *outcome.pid;
    else event["error"] = outcome.errorMessage;
    desktop_.record(event);
    return outcome;
}

// Expects the mutex to be held and records nothing, so that openApplication and openURL can each
// log the result in their own event.
bool SimWorkspace::openApplicationLocked(const std::string& bundleIdentifier) {
    bool done = false;
    for (size_t i = 0; i < desktop_.apps.size() && !done; ++i) {
        // An app that refuses activation leaves done false, so the search moves on to the next
        // running app with this identifier and then to the installed entries.
        if (desktop_.apps[i].running && desktop_.apps[i].info.bundleIdentifier == bundleIdentifier) done = activateLocked(i);
    }
    if (!done) {
        for (const Installed& entry : desktop_.installed) {
            // Entries that launch nothing are passed over. The first one that names an app settles
            // the result, even when that app then refuses activation.
            if (entry.info.bundleIdentifier != bundleIdentifier || !entry.launches) continue;
            auto index = desktop_.appIndexByPID(*entry.launches);
            desktop_.apps[*index].running = true;
            done = activateLocked(*index);
            break;
        }
    }
    return done;
}

bool SimWorkspace::openApplication(const std::string& bundleIdentifier) {
    Lock lock(desktop_.mutex);
    bool done = openApplicationLocked(bundleIdentifier);
    desktop_.record({{"kind", "openApplication"}, {"bundleIdentifier", bundleIdentifier}, {"result", done}});
    return done;
}

std::optional<std::string> SimWorkspace::applicationPath(const std::string& bundleIdentifier) {
    Lock lock(desktop_.mutex);
    for (const Installed& entry : desktop_.installed) {
        if (entry.info.bundleIdentifier == bundleIdentifier) return entry.info.path;
    }
    // Reached only when no installed entry has the identifier. The running flag is not tested, so
    // a stopped app can supply its path too.
    for (const App& app : desktop_.apps) {
        if (app.info.bundleIdentifier == bundleIdentifier && app.info.bundlePath) return app.info.bundlePath;
    }
    return std::nullopt;
}

bool SimWorkspace::openURL(const std::string& url) {
    Lock lock(desktop_.mutex);
    nlohmann::json event = {{"kind", "openURL"}, {"url", url}};
    // A settings link opens the desktop's settings app, when it has one, and brings it to the front.
    const std::string settingsScheme = "x-apple.systempreferences:";
    // A URL shorter than the scheme compares as unequal instead of failing. The match is
    // case-sensitive.
    if (url.compare(0, settingsScheme.size(), settingsScheme) == 0) {
        event["settingsOpened"] = openApplicationLocked(simSettingsBundleIdentifier);
    }
    desktop_.record(event);
    // True for any URL, even when the settings app did not open; only settingsOpened in the event
    // tells that apart.
    return true;
}

std::vector<InstalledApp> SimWorkspace::installedApplications() {
    Lock lock(desktop_.mutex);
    std::vector<InstalledApp> list;
    for (const Installed& entry : desktop_.installed) list.push_back(entry.info);
    return list;
}

std::vector<RecentAppUse> SimWorkspace::recentApplications() {
    Lock lock(desktop_.mutex);
    // The list is copied into the return value before the lock is released, so the caller's copy
    // is unaffected by later changes.
    return desktop_.recent;
}

std::optional<RGBAImage> SimWorkspace::applicationIcon(const std::string& path, int pixelSize) {
    Lock lock(desktop_.mutex);
    // The upper bound keeps the buffer at 1024 x 1024 x 4 bytes, or 4 MiB, at most.
    if (pixelSize <= 0 || pixelSize > 1024) return std::nullopt;
    for (const Installed& entry : desktop_.installed) {
        // An entry without an icon is skipped rather than ending the search, so a later entry with
        // the same path can still supply one.
        if (entry.info.path != path || !entry.icon) continue;
        RGBAImage image;
        image.width = pixelSize;
        image.height = pixelSize;
        image.pixels.resize(static_cast<size_t>(pixelSize) * static_cast<size_t>(pixelSize) * 4);
        // The icon is one flat colour written to every pixel: a size of 2 gives 16 bytes, filled
        // in four steps of four.
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
            image.pixels[i] = entry.icon->red;
            image.pixels[i + 1] = entry.icon->green;
            image.pixels[i + 2] = entry.icon->blue;
            image.pixels[i + 3] = entry.icon->alpha;
        }
        return image;
    }
    return std::nullopt;
}

}  // namespace tactory::sim
