#include "SnapshotBuilder.h"

#include <future>
#include <optional>
#include <system_error>

#include "AccessibilityPermission.h"
#include "AccessibilityVocabulary.h"
#include "ComputerUseError.h"
#include "ElementAttributes.h"
#include "FixtureSnapshot.h"
#include "MissingWindow.h"
#include "PNGEncoding.h"
#include "Platform.h"
#include "TargetWindow.h"
#include "TreeRenderer.h"
#include "WindowCapture.h"

namespace tactory {
namespace {

constexpr int64_t screenshotMaxBytes = 900000;
constexpr int64_t screenshotMaxDimension = 1280;
constexpr double screenshotMinScale = 0.25;
constexpr double secondLookPauseSeconds = 0.7;

ComputerUseError windowUnavailable(Platform& platform, const RunningAppDescriptor& app, WindowProblem problem,
                                   bool mayRecover) {
    return ComputerUseError::stateUnavailable(platform.texts().windowUnavailable({app.name, problem, mayRecover}));
}

ComputerUseError appQuitDuringRead(const RunningAppDescriptor& app) {
    return ComputerUseError::stateUnavailable(app.name + " quit while its accessibility tree was being read, so " +
                                              "its state is incomplete. Run get_app_state once it runs again.");
}

bool isStillRunning(Platform& platform, pid_t pid) { return platform.workspace().isRunning(pid); }

// The chosen window and its encoded picture (absent when not asked for or not captured).
struct CapturedWindow {
    std::optional<WindowCapture> capture;
    std::optional<std::vector<uint8_t>> screenshot;
};

CapturedWindow captureWindow(Platform& platform, pid_t pid, const std::optional<std::string>& title, bool withImage) {
    CapturedWindow captured;
    captured.capture = WindowCapture::resolve(platform.windows(), pid, title, withImage);
    if (captured.capture && captured.capture->image) {
        captured.screenshot = boundedScreenshotPNGData(*captured.capture->image, screenshotMaxBytes,
                                                       screenshotMaxDimension, screenshotMinScale);
        captured.capture->image.reset();
    }
    return captured;
}

void takeWindow(AppSnapshot& snapshot, CapturedWindow&& captured) {
    snapshot.windowBounds = captured.capture->bounds;
    snapshot.targetWindowID = captured.capture->windowID;
    snapshot.targetWindowLayer = captured.capture->layer;
    snapshot.screenshotPNGData = std::move(captured.screenshot);
    snapshot.screenshotNote = std::move(captured.capture->note);
}

// An app that publishes no accessibility tree still has a window to look at and to click by point:
// its snapshot is the picture with a line that says so, and no element to address.
AppSnapshot pictureOnlySnapshot(Platform& platform, const RunningAppDescriptor& app, bool withImage, bool mayRecover) {
    CapturedWindow captured = captureWindow(platform, app.pid, std::nullopt, withImage);
    if (!captured.capture) throw windowUnavailable(platform, app, WindowProblem::noAccessibilityTree, mayRecover);
    AppSnapshot snapshot;
    snapshot.app = app;
    if (auto windows = platform.windows().onScreenWindows()) {
        for (const auto& window : *windows) {
            if (window.windowID == captured.capture->windowID) snapshot.windowTitle = window.title;
        }
    }
    takeWindow(snapshot, std::move(captured));
    snapshot.mode = SnapshotMode::accessibility;
    snapshot.treeLines = {platform.texts().noAccessibilityTreeNote(app.name)};
    return snapshot;
}

// Brackets the reads of one walk so a backend may answer them from one bulk fetch.
class TreeReadScope {
public:
    TreeReadScope(Accessibility& accessibility, const AXElement& appElement)
        : accessibility_(accessibility), appElement_(appElement) {
        accessibility_.beginTreeRead(appElement_);
    }
    ~TreeReadScope() { accessibility_.endTreeRead(appElement_); }
    TreeReadScope(const TreeReadScope&) = delete;
    TreeReadScope& operator=(const TreeReadScope&) = delete;

private:
    Accessibility& accessibility_;
    AXElement appElement_;
};

}  // namespace

AppSnapshot SnapshotBuilder::build(Platform& platform, const RunningAppDescriptor& app, const SnapshotRequest& request) {
    const auto& [textLimit, treeLimits, recoveryPolicy, picture] = request;
    // The fixture app publishes its state; without a state file it is walked like any app.
    if (auto fixture = publishedFixtureSnapshot(platform, app)) return std::move(*fixture);
    if (!accessibilityPermissionGranted(platform)) {
        // A service that is down is not a permission to grant: say what is down and how to start it.
        if (std::string problem = platform.accessibilityServiceProblem(); !problem.empty()) {
            throw ComputerUseError::stateUnavailable(problem);
        }
        throw ComputerUseError::permissionDenied(
            "Accessibility permission is required. Run `tactory doctor` and grant access to Tactory.");
    }
    auto& accessibility = platform.accessibility();
    ElementReader read(accessibility);
    AXElement appElement = accessibility.applicationElement(app.pid);
    // Asks toolkits that build their accessibility tree lazily to build it; the answers do not matter.
    accessibility.setAttributeValue(appElement, ax::attribute::manualAccessibility, AXValue(true));
    accessibility.setAttributeValue(appElement, ax::attribute::enhancedUserInterface, AXValue(true));

    AXElement systemWide = accessibility.systemWideElement();
    auto focusedApplication = read.elementValue(systemWide, ax::attribute::focusedApplication);
    bool mayRecover = recoveryPolicy == SnapshotRecoveryPolicy::allowWindowRecovery;
    bool withImage = picture == SnapshotPicture::screenshot;

    auto window = preferredFocusedWindow(accessibility, appElement, app.pid, focusedApplication, systemWide);
    if (!window && mayRecover && recoverVisibleWindow(platform, app, appElement, std::nullopt)) {
        focusedApplication = read.elementValue(systemWide, ax::attribute::focusedApplication);
        window = preferredFocusedWindow(accessibility, appElement, app.pid, focusedApplication, systemWide);
    }
    if (!window) {
        WindowProblem problem = isStillRunning(platform, app.pid) ? diagnoseMissingWindow(platform, app, appElement)
                                                                  : WindowProblem::noWindow;
        if (problem == WindowProblem::notAnswering) {
            // An app that runs again after a stop first works through what was asked meanwhile: it
            // gets one more look after the pause a recovery would have taken, and nothing else.
            platform.clock().sleepSeconds(secondLookPauseSeconds);
            focusedApplication = read.elementValue(systemWide, ax::attribute::focusedApplication);
            window = preferredFocusedWindow(accessibility, appElement, app.pid, focusedApplication, systemWide);
        }
        if (!window) {
            if (problem == WindowProblem::noAccessibilityTree) {
                return pictureOnlySnapshot(platform, app, withImage, mayRecover);
            }
            throw windowUnavailable(platform, app, problem, mayRecover);
        }
    }

    auto windowTitle = read.stringValue(*window, ax::attribute::title);
    // The window list, the capture and the encoding run on a thread of their own beside the tree
    // read, which needs none of them: the app serves the read while the window server and the
    // encoder work. The walk waits for the window's bounds.
    std::future<CapturedWindow> pendingCapture;
    try {
        pendingCapture = std::async(std::launch::async, captureWindow, std::ref(platform), app.pid, windowTitle, withImage);
    } catch (const std::system_error&) {
        // No thread to be had: the capture runs after the tree read, on this thread.
        pendingCapture = std::async(std::launch::deferred, captureWindow, std::ref(platform), app.pid, windowTitle, withImage);
    }
    std::optional<TreeReadScope> readScope;
    readScope.emplace(accessibility, appElement);
    CapturedWindow captured = pendingCapture.get();
    if (!captured.capture) {
        readScope.reset();
        // A window that went away while the tree was read may be the app quitting.
        if (!isStillRunning(platform, app.pid)) throw appQuitDuringRead(app);
        if (mayRecover && recoverVisibleWindow(platform, app, appElement, window)) {
            focusedApplication = read.elementValue(systemWide, ax::attribute::focusedApplication);
            if (auto recovered =
                    preferredFocusedWindow(accessibility, appElement, app.pid, focusedApplication, systemWide)) {
                window = recovered;
                windowTitle = read.stringValue(*window, ax::attribute::title);
                captured = captureWindow(platform, app.pid, windowTitle, withImage);
            }
        }
        if (!captured.capture) throw windowUnavailable(platform, app, WindowProblem::notCaptured, mayRecover);
        readScope.emplace(accessibility, appElement);
    }
    const Rect windowBounds = captured.capture->bounds;

    AppSnapshot snapshot;
    snapshot.app = app;
    snapshot.windowTitle = windowTitle;
    takeWindow(snapshot, std::move(captured));
    snapshot.mode = SnapshotMode::accessibility;

    auto focused = preferredFocusedElement(accessibility, appElement, app.pid, focusedApplication, systemWide);
    if (focused) {
        if (auto selected = read.stringValue(*focused, ax::attribute::selectedText)) {
            std::string cleaned = cleanedDisplayText(*selected, textLimit);
            if (!cleaned.empty()) snapshot.selectedText = std::move(cleaned);
        }
    }
    TreeRenderer renderer(accessibility, RenderContext{windowBounds, focused, textLimit, treeLimits});
    renderer.render(*window, 0, {});
    if (auto menuBar = read.elementValue(appElement, ax::attribute::menuBar); menuBar && !(*menuBar == *window)) {
        renderer.render(*menuBar, 0, {});
    }
    // An app that quit during the walk leaves a cut tree that would look whole.
    if (!isStillRunning(platform, app.pid)) throw appQuitDuringRead(app);
    snapshot.notes = accessibility.treeReadNotes(appElement);
    snapshot.treeLines = std::move(renderer.lines);
    snapshot.focusedSummary = std::move(renderer.focusedSummary);
    snapshot.focusedElement = focused;
    snapshot.elements = std::move(renderer.records);
    return snapshot;
}

}  // namespace tactory
