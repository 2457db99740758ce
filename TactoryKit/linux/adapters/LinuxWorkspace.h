#pragma once

// The apps of the real desktop: running apps from X11 windows, the AT-SPI registry and /proc,
// named by their desktop entries; installed apps from the XDG application folders; recent use
// from the desktop's recently-used bookmarks; launching from a desktop entry without a shell.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DesktopEntries.h"
#include "Platform.h"

typedef struct DBusConnection DBusConnection;

namespace tactory {

class WindowSystem;
struct ClientWindow;
struct LinuxSession;

// One use of an app that the recently-used bookmarks record (its application element).
struct RecentBookmarkUse {
    std::string application;  // the name the app recorded itself under
    std::string exec;         // its command, as recorded
    double lastUsed = 0;      // seconds since 1970
    int64_t count = 0;        // negative when the file's count is not a count
};

// The app uses of a recently-used bookmark file (XBEL), one per application and bookmark.
std::vector<RecentBookmarkUse> readRecentBookmarkUses(const std::string& path);
// The same for the file's text.
std::vector<RecentBookmarkUse> parseRecentBookmarkUses(std::string_view text);

// Sums the uses by app and names each by its desktop entry; uses of apps without one are left out.
// The latest use first.
std::vector<RecentAppUse> recentAppUses(const std::vector<RecentBookmarkUse>& uses,
                                        const std::vector<DesktopEntry>& entries);

// A URL that may be passed to an opener as one argument: a scheme, no option look-alike, no
// control characters.
bool isOpenableURL(const std::string& url);

class LinuxWorkspace final : public Workspace {
public:
    // `windows` gives the window server when the workspace first needs it.
    LinuxWorkspace(const LinuxSession& session, std::function<WindowSystem&()> windows);
    LinuxWorkspace(const LinuxSession& session, WindowSystem& windows)
        : LinuxWorkspace(session, [&windows]() -> WindowSystem& { return windows; }) {}
    ~LinuxWorkspace() override;
    LinuxWorkspace(const LinuxWorkspace&) = delete;
    LinuxWorkspace& operator=(const LinuxWorkspace&) = delete;

    std::vector<RunningApp> runningApplications() override;
    std::optional<RunningApp> frontmostApplication() override;
    std::optional<RunningApp> runningApplication(pid_t pid) override;
    bool isRunning(pid_t pid) override;

    bool activate(pid_t pid, bool allWindows) override;
    bool unhide(pid_t pid) override;

    LaunchOutcome launchApplication(const std::string& path, std::chrono::milliseconds timeout) override;
    bool openApplication(const std::string& bundleIdentifier) override;
    std::optional<std::string> applicationPath(const std::string& bundleIdentifier) override;
    bool openURL(const std::string& url) override;

    std::vector<InstalledApp> installedApplications() override;
    std::vector<RecentAppUse> recentApplications() override;
    std::optional<RGBAImage> applicationIcon(const std::string& path, int pixelSize) override;

    // The process ids of the apps registered on the accessibility bus.
    std::vector<pid_t> accessibilityRegistryProcessIDs(std::chrono::milliseconds timeout);

private:
    std::vector<DesktopEntry> entries();
    // Every top-level window; throws PlatformUnavailableError when the session's display cannot be
    // reached, and is empty when the session has no display at all.
    std::vector<ClientWindow> clientWindows();
    std::vector<RunningApp> describeApps(const std::vector<pid_t>& pids);
    // The same with the client windows listed already.
    std::vector<RunningApp> describeApps(const std::vector<pid_t>& pids, const std::vector<ClientWindow>& windows);
    const DesktopEntry* entryForIdentifier(const std::vector<DesktopEntry>& entries, const std::string& identifier);

    std::optional<std::string> accessibilityBusAddress_;
    std::optional<std::string> sessionBusAddress_;  // where to ask for a bus that went away
    std::string displayProblem_;
    bool displayNamed_ = false;
    std::function<WindowSystem&()> windows_;
    DBusConnection* accessibilityBus_ = nullptr;
    bool accessibilityBusFailed_ = false;
    bool accessibilityBusServed_ = false;  // connected once: a loss is looked for anew
    std::chrono::steady_clock::time_point nextBusLook_{};  // a lost bus is looked for at most every 250 ms
    std::mutex busMutex_;

    std::mutex entriesMutex_;
    std::vector<DesktopEntry> entries_;
    std::vector<std::pair<std::string, int64_t>> entriesStamp_;  // folder and modification time
    bool entriesLoaded_ = false;
};

}  // namespace tactory
