#pragma once

// The platform seam. Everything above it (command line, server, dispatch, snapshot walk, service,
// cursor model) is written once against these interfaces; one backend per platform sits below.
// The seam speaks the accessibility vocabulary of the logic ("AXButton", "AXTitle", "AXPress", ...)
// and global top-left screen points. A backend maps its platform onto that vocabulary and leaves
// absent what it cannot express. Every call is bounded in time: a hung app makes reads fail with
// AXError::cannotComplete, never hangs the caller.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "AccessibilityValue.h"
#include "Geometry.h"
#include "PlatformTexts.h"

namespace tactory {

// A platform service that cannot answer at all (no backend for this desktop, no display, no bus).
// The message says what is missing and how to fix it.
class PlatformUnavailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------
// Accessibility

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether this process may use the accessibility interface at all.
    virtual bool isProcessTrusted() = 0;

    virtual AXElement applicationElement(pid_t pid) = 0;
    // The system-wide element: "AXFocusedApplication" and "AXFocusedUIElement" are read from it.
    virtual AXElement systemWideElement() = 0;

    virtual AXResult<std::vector<std::string>> attributeNames(const AXElement& element) = 0;
    virtual AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) = 0;
    virtual AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) = 0;
    virtual AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) = 0;
    virtual AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) = 0;
    virtual AXError performAction(const AXElement& element, std::string_view action) = 0;

    // Hit testing: the deepest element of the application (or, for the system-wide element, of any
    // application) at a global point.
    virtual AXResult<AXElement> elementAtPosition(const AXElement& applicationOrSystemWide, Point point) = 0;
    virtual AXResult<pid_t> processIdentifier(const AXElement& element) = 0;

    // A hint that a tree walk of this application starts now: a backend may fetch the tree in bulk
    // and answer the reads of the walk from that fetch. Reads after `endTreeRead` see the live app.
    virtual void beginTreeRead(const AXElement& /*applicationElement*/) {}
    virtual void endTreeRead(const AXElement& /*applicationElement*/) {}
    // Called before the state of an application is read after this process acted on it. Some apps
    // apply an action after the call that asked for it has returned (GTK 4 clicks a pressed button
    // a quarter of a second later): a backend that sees the apps' change events waits, at most
    // `bound` after its latest call that may have changed the app, until the events the app sent
    // since have gone quiet.
    virtual void awaitAppliedChanges(const AXElement& /*applicationElement*/, std::chrono::milliseconds /*bound*/) {}
    // The turn has ended: closes every menu this process opened in an app (or holds open in its own
    // view), so that none is left grabbing the user's keyboard and pointer.
    virtual void closeMenusThisProcessOpened() {}
    // What the tree read begun for the app could not show, one sentence each: the part of a long
    // list or a big table it left out, objects that did not answer in time. Empty when it read
    // all that the walk asked for (and on a desktop whose reads are never cut).
    virtual std::vector<std::string> treeReadNotes(const AXElement& /*applicationElement*/) { return {}; }
};

// ---------------------------------------------------------------------------------------------
// Windows, displays and capture

struct WindowInfo {
    uint32_t windowID = 0;
    pid_t ownerPID = 0;
    int64_t layer = 0;  // 0 for ordinary windows; menus, panels, docks and overlays above
    Rect bounds;
    std::optional<std::string> title;
    std::optional<std::string> ownerName;
};

struct DisplayInfo {
    uint32_t displayID = 0;
    Rect frame;         // global top-left points
    Rect visibleFrame;  // without panels and docks
    double scale = 1;   // pixels per point
    bool isPrimary = false;
};

// An 8-bit RGBA image, rows top to bottom, without premultiplied alpha.
struct RGBAImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

class WindowServer {
public:
    virtual ~WindowServer() = default;

    // The on-screen windows of all apps, front to back; absent when the list cannot be read.
    virtual std::optional<std::vector<WindowInfo>> onScreenWindows() = 0;
    virtual std::vector<DisplayInfo> displays() = 0;
    // Whether this process may capture the screen.
    virtual bool canCaptureScreen() = 0;
    // The window's whole content at `pixelWidth` × `pixelHeight` pixels, even when it is covered.
    // Absent when the window is gone, capture is not allowed, or `timeout` passes.
    virtual std::optional<RGBAImage> captureWindow(uint32_t windowID, int pixelWidth, int pixelHeight,
                                                   std::chrono::milliseconds timeout) = 0;
    // What a capture of the window cannot show of it, said in a sentence for the snapshot (a window
    // system that captures only what is on screen, with other windows over this one); absent when
    // the capture shows the window whole.
    virtual std::optional<std::string> captureNote(uint32_t /*windowID*/) { return std::nullopt; }
};

// ---------------------------------------------------------------------------------------------
// Overlay windows: small windows of this process drawn above the apps (the software cursor). They
// take no input and no focus, show on every workspace, and are ordered just above a given window.

// An image in cairo's 32-bit ARGB layout: premultiplied alpha, one native-endian word per pixel
// (alpha in the high byte), rows top to bottom.
struct ARGBImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width * height words
};

class OverlayWindows {
public:
    virtual ~OverlayWindows() = default;

    // A new overlay of `size` points, not shown yet; absent when this desktop cannot show one (no
    // display). Overlays live as long as the process.
    virtual std::optional<uint32_t> create(Size size) = 0;
    // Whether overlays are blended with what lies below (a compositing manager runs). Without it, an
    // overlay is cut to the shape of its image (pixels of alpha one half and more), drawn opaque,
    // and its opacity is all or nothing.
    virtual bool supportsTranslucency() = 0;
    virtual void setImage(uint32_t overlay, const ARGBImage& image) = 0;
    // Moves the overlay's top-left corner to a global top-left point.
    virtual void setOrigin(uint32_t overlay, Point topLeft) = 0;
    virtual void setOpacity(uint32_t overlay, double opacity) = 0;
    // Shows the overlay directly above the window `windowID` of the window list (above its frame,
    // when a window manager framed it), or above every window without one.
    virtual void orderAbove(uint32_t overlay, std::optional<uint32_t> windowID) = 0;
    virtual void hide(uint32_t overlay) = 0;
    virtual bool isVisible(uint32_t overlay) = 0;
    // The overlay's own number among the desktop's windows (0 when it has none), so that a search of
    // the window list can look below it.
    virtual uint32_t windowNumber(uint32_t overlay) = 0;
    // Whether the window `windowID` of the window list is still on screen: one cheap query, asked
    // every frame.
    virtual bool isWindowOnScreen(uint32_t windowID) = 0;
};

// ---------------------------------------------------------------------------------------------
// Input

// How an event or action reached its app. The event log of the sim desktop records these names:
// "accessibility", "app" (posted to the app's process or window, the background path) and "global"
// (the real pointer and keyboard).
enum class InputRoute { toApp, global };

enum class MouseEventType { moved, leftDown, leftUp, rightDown, rightUp, otherDown, otherUp, leftDragged };

struct MouseEvent {
    MouseEventType type = MouseEventType::moved;
    Point location;
    int64_t clickState = 1;
    std::optional<int64_t> eventNumber;
    double deltaX = 0;
    double deltaY = 0;
    uint64_t flags = 0;
};

// A key code names a key by its meaning: the virtual key codes of the key map, the positions of the
// US layout ("a" is 0, Return 36). A backend turns each into the key of the same meaning on the
// keyboard layout in use (on X11 through its keysym), never into whatever sits at that US position,
// so a combination never becomes another one. Flags are the modifier bits below.
namespace ModifierFlag {
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t option = 0x80000;
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t function = 0x800000;
}  // namespace ModifierFlag

struct KeyEvent {
    uint16_t keyCode = 0;
    bool isDown = true;
    uint64_t flags = 0;
    std::u16string unicodeText;  // when not empty, the characters the event types
};

struct ScrollEvent {
    Point location;
    int32_t deltaY = 0;  // lines; positive scrolls up
    int32_t deltaX = 0;  // lines; positive scrolls left
};

struct EventTarget {
    InputRoute route = InputRoute::toApp;
    pid_t pid = 0;                       // for InputRoute::toApp
    std::optional<uint32_t> windowID;    // the window the event is meant for, when known
};

// `ignored`: the app received the event and nothing in it reacted (a release over no button, a
// scroll over nothing that scrolls). Only a platform that can tell says so; others say delivered.
enum class PostStatus { delivered, ignored, unsupported, failed };

struct PostResult {
    PostStatus status = PostStatus::delivered;
    std::string message;  // why, when not delivered
    bool delivered() const { return status == PostStatus::delivered; }
    // The event reached the app, whether or not anything reacted.
    bool reachedApp() const { return status == PostStatus::delivered || status == PostStatus::ignored; }
};

class InputEvents {
public:
    virtual ~InputEvents() = default;
    virtual PostResult postMouse(const MouseEvent& event, const EventTarget& target) = 0;
    virtual PostResult postKey(const KeyEvent& event, const EventTarget& target) = 0;
    virtual PostResult postScroll(const ScrollEvent& event, const EventTarget& target) = 0;
};

// ---------------------------------------------------------------------------------------------
// The window server's private event interface: mouse events posted to one process's window with
// private event fields, even when the window is in the background, and a record that tells a
// process its window has focus without activating it. Its functions are looked up at run time; the
// ones this desktop lacks are absent (`hasSymbol` false) and must not be called.

// A process serial number: the window server's 8-byte name of a process.
using ProcessSerialNumber = std::array<uint8_t, 8>;

struct PrivateMouseEvent {
    MouseEventType type = MouseEventType::moved;
    Point location;                                           // global top-left points
    std::vector<std::pair<uint32_t, int64_t>> integerFields;  // field number and value, in the order set
    std::optional<Point> windowLocation;                      // relative to the window's top-left corner
};

class PrivateWindowEvents {
public:
    virtual ~PrivateWindowEvents() = default;
    // Names: "SLEventPostToPid", "SLEventSetIntegerValueField", "CGEventSetWindowLocation",
    // "SLPSPostEventRecordTo", "GetProcessForPID".
    virtual bool hasSymbol(std::string_view name) = 0;
    // GetProcessForPID: fills `serialNumber`; the status is 0 on success.
    virtual int32_t processSerialNumber(pid_t pid, ProcessSerialNumber& serialNumber) = 0;
    // SLPSPostEventRecordTo: hands a byte record to the process; the status is 0 on success.
    virtual int32_t postEventRecord(const ProcessSerialNumber& serialNumber, const std::vector<uint8_t>& record) = 0;
    // SLEventPostToPid, with the fields and window location set on the event beforehand.
    virtual PostResult postToPid(pid_t pid, const PrivateMouseEvent& event) = 0;
};

// The interface of a desktop that has none: every symbol is absent.
class AbsentPrivateWindowEvents final : public PrivateWindowEvents {
public:
    bool hasSymbol(std::string_view) override { return false; }
    int32_t processSerialNumber(pid_t, ProcessSerialNumber&) override { return -1; }
    int32_t postEventRecord(const ProcessSerialNumber&, const std::vector<uint8_t>&) override { return -1; }
    PostResult postToPid(pid_t, const PrivateMouseEvent&) override {
        return {PostStatus::unsupported, "This desktop has no private window-server event interface."};
    }
};

// ---------------------------------------------------------------------------------------------
// Workspace: apps, launching, activation, URLs

enum class ActivationPolicy { regular, accessory, prohibited };

struct RunningApp {
    pid_t pid = 0;
    std::string name;
    std::optional<std::string> bundleIdentifier;  // on Linux the desktop-entry id
    std::optional<std::string> bundlePath;        // on Linux the desktop entry's path
    std::optional<std::string> executablePath;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool isActive = false;
    bool isHidden = false;
    bool isTerminated = false;
    // When the process started, in the platform's own units (on Linux clock ticks since boot): with
    // the process id it names one process, so a process id reused by another process is told apart.
    std::optional<uint64_t> processStartTime;
    // Other names the desktop knows the app by, which an `app` argument may use (on Linux: the
    // WM_CLASS parts and application ids of its windows, its command's file name).
    std::vector<std::string> otherNames;
};

struct InstalledApp {
    std::string path;  // bundle or desktop-entry path
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> name;
    std::optional<std::string> executablePath;
    // The window class its windows carry, when the desktop records it (StartupWMClass).
    std::optional<std::string> windowClass;
};

// What the desktop records of an app's use, for the recent-apps part of the catalogue.
struct RecentAppUse {
    std::string path;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> name;
    std::optional<double> lastUsedDate;  // seconds since 1970
    std::optional<int64_t> useCount;
    // The app declares itself a background-only app (LSBackgroundOnly; on Linux a desktop entry with
    // NoDisplay=true) or an agent without a Dock presence (LSUIElement; on Linux Hidden=true).
    bool isBackgroundOnly = false;
    bool isAgentApp = false;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::vector<RunningApp> runningApplications() = 0;
    virtual std::optional<RunningApp> frontmostApplication() = 0;
    virtual std::optional<RunningApp> runningApplication(pid_t pid) = 0;
    // Whether the process still runs; a backend may answer it without describing the app.
    virtual bool isRunning(pid_t pid) {
        auto app = runningApplication(pid);
        return app && !app->isTerminated;
    }

    virtual bool activate(pid_t pid, bool allWindows) = 0;
    virtual bool unhide(pid_t pid) = 0;

    // Starts the app (by desktop-entry / bundle path) without a shell and waits at most `timeout`
    // for it to be running. Returns its process id, or a message saying why not.
    struct LaunchOutcome {
        std::optional<pid_t> pid;
        std::string errorMessage;
    };
    virtual LaunchOutcome launchApplication(const std::string& path, std::chrono::milliseconds timeout) = 0;
    // Asks an app, by identifier, to show itself (start it when it is not running). True on success.
    virtual bool openApplication(const std::string& bundleIdentifier) = 0;
    // The bundle or desktop-entry path of the app with this identifier.
    virtual std::optional<std::string> applicationPath(const std::string& bundleIdentifier) = 0;
    virtual bool openURL(const std::string& url) = 0;

    virtual std::vector<InstalledApp> installedApplications() = 0;
    virtual std::vector<RecentAppUse> recentApplications() = 0;
    // The app's icon, when it has one.
    virtual std::optional<RGBAImage> applicationIcon(const std::string& path, int pixelSize) = 0;
};

// ---------------------------------------------------------------------------------------------
// Notifications: named, system-wide, with an optional text payload.

class Notifications {
public:
    virtual ~Notifications() = default;
    using Observer = std::function<void(const std::string& name, const std::optional<std::string>& payload)>;

    // Posting never fails from the caller's point of view; false says the notification went nowhere.
    virtual bool post(const std::string& name, const std::optional<std::string>& payload) = 0;
    // Observes until the returned token is destroyed. Observers run on the main loop.
    virtual std::shared_ptr<void> observe(const std::string& name, Observer observer) = 0;
};

// ---------------------------------------------------------------------------------------------
// Main loop

class MainLoop {
public:
    virtual ~MainLoop() = default;
    virtual void run() = 0;
    virtual void quit() = 0;
    virtual bool isMainThread() = 0;
    // Runs `task` on the main thread and waits for it; runs inline when called on the main thread.
    virtual void performOnMain(const std::function<void()>& task) = 0;
    virtual void performOnMainAsync(std::function<void()> task) = 0;
    // Runs `task` on the main thread after `delay`; the timer stops when the token is destroyed.
    virtual std::shared_ptr<void> schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Serves pending main-loop work for at most `slice` (used by a main thread that waits).
    virtual void runFor(std::chrono::milliseconds slice) = 0;
};

// ---------------------------------------------------------------------------------------------
// Permission store: where the permission databases are. The queries themselves are above the seam.

class PermissionStore {
public:
    virtual ~PermissionStore() = default;
    // The system-wide and the per-user permission database files, when this platform has them.
    virtual std::optional<std::string> systemDatabasePath() = 0;
    virtual std::optional<std::string> userDatabasePath() = 0;
};

// ---------------------------------------------------------------------------------------------
// Permission requests: the steps of a desktop that grants permissions itself, instead of a prompt
// and the system settings.

class PermissionRequests {
public:
    virtual ~PermissionRequests() = default;
    // Turns on the desktop's accessibility for apps: they join the accessibility bus as they start.
    virtual void enableAppAccessibility() = 0;
    // Starts a new instance of the app whose executable is `executablePath` (the app bundle's),
    // without arguments and detached; false when none could be started.
    virtual bool relaunchApp(const std::string& executablePath) = 0;
};

// ---------------------------------------------------------------------------------------------
// Clock and sleep, injectable so that pauses and animations cost no wall time in tests.

class Clock {
public:
    virtual ~Clock() = default;
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;
    virtual TimePoint now() = 0;
    virtual void sleep(std::chrono::nanoseconds duration) = 0;
    // Seconds since 1970 on the wall clock.
    virtual double wallSecondsSince1970() = 0;
    // Sleeps for a number of seconds, at most 10^9; nothing for zero, negative or non-finite ones.
    void sleepSeconds(double seconds);
};

// ---------------------------------------------------------------------------------------------

// One desktop: all services of one backend.
class Platform {
public:
    virtual ~Platform() = default;
    virtual std::string backendName() const = 0;  // "sim" or "linux"
    virtual Accessibility& accessibility() = 0;
    virtual WindowServer& windows() = 0;
    virtual InputEvents& input() = 0;
    virtual Workspace& workspace() = 0;
    virtual Notifications& notifications() = 0;
    virtual MainLoop& mainLoop() = 0;
    virtual PermissionStore& permissions() = 0;
    virtual Clock& clock() = 0;
    // The private window-server event interface; a desktop without one answers that every symbol
    // is absent.
    virtual PrivateWindowEvents& privateWindowEvents() {
        static AbsentPrivateWindowEvents absent;
        return absent;
    }
    // The words for this desktop's machinery in messages.
    virtual const PlatformTexts& texts() {
        static const PlatformTexts original;
        return original;
    }
    // Overlay windows; null on a desktop that has none.
    virtual OverlayWindows* overlays() { return nullptr; }
    // The desktop's own permission steps; null where the permission prompt and the system settings
    // grant them.
    virtual PermissionRequests* permissionRequests() { return nullptr; }
    // Empty when every part of the desktop session was found; otherwise which part is missing and
    // how to fix it, one line per part.
    virtual std::string setupProblem() const { return ""; }
    // Empty when the tools can reach the desktop (its display and its accessibility bus); otherwise
    // what is missing and how to fix it. Every tool answers this as its error.
    virtual std::string desktopProblem() const { return ""; }
    // Why accessibility, or the screen capture, reads as not granted, each reason with its fix, one
    // paragraph per reason; empty when nothing is known to be wrong.
    virtual std::string accessibilityProblem() { return ""; }
    virtual std::string screenCaptureProblem() { return ""; }
    // What this kind of desktop asks the user to grant once, whether it is in place, and what cannot
    // be done on it whatever is granted; empty where there is nothing to say. `doctor` shows it.
    virtual std::string desktopGrants() { return ""; }
    // Empty unless the accessibility service itself cannot be reached (on Linux: the accessibility
    // bus is down, or has no registry), so that no grant could help; then what is down and how to
    // start it. Asked only when accessibility reads as not granted.
    virtual std::string accessibilityServiceProblem() { return ""; }
};

}  // namespace tactory
