#include "SnapshotBuilder.h"

#include "AccessibilityVocabulary.h"
#include "AccessibilityPermission.h"
#include "ComputerUseError.h"
#include "ElementAttributes.h"
#include "FixtureBridge.h"
#include "FixtureSnapshot.h"
#include "PNGEncoding.h"
#include "TargetWindow.h"
#include "TreeRenderer.h"
#include "WindowCapture.h"
#include "Platform.h"

namespace tactory {
namespace {

constexpr int64_t screenshotMaxBytes = 900000;
constexpr int64_t screenshotMaxDimension = 1280;
constexpr double screenshotMinScale = 0.25;

const char* const windowNotFoundMessage = "Apple event error -10005: cgWindowNotFound";

ComputerUseError windowNotFound() { return ComputerUseError::stateUnavailable(windowNotFoundMessage); }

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

AppSnapshot SnapshotBuilder::build(Platform& platform, const RunningAppDescriptor& app,
                                   const SnapshotTextLimit& textLimit, const AccessibilityTreeLimits& treeLimits,
                                   SnapshotRecoveryPolicy recoveryPolicy, SnapshotPicture picture) {
    // The fixture app publishes its state; without a state file it is walked like any app.
    if (app.name == FixtureBridge::appName) {
        std::optional<FixtureAppState> state;
        try {
            state = FixtureBridge().readState(platform.clock());
        } catch (const FixtureBridgeError& error) {
            throw ComputerUseError::stateUnavailable(error.what());
        }
        if (state) return buildFixtureSnapshot(app, *state);
    }
    if (!accessibilityPermissionGranted(platform)) {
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
    if (!window) throw windowNotFound();

    auto windowTitle = read.stringValue(*window, ax::attribute::title);
    auto capture = WindowCapture::resolve(platform.windows(), app.pid, windowTitle, withImage);
    if (!capture && mayRecover && recoverVisibleWindow(platform, app, appElement, window)) {
        focusedApplication = read.elementValue(systemWide, ax::attribute::focusedApplication);
        if (auto recovered =
                preferredFocusedWindow(accessibility, appElement, app.pid, focusedApplication, systemWide)) {
            window = recovered;
            windowTitle = read.stringValue(*window, ax::attribute::title);
            capture = WindowCapture::resolve(platform.windows(), app.pid, windowTitle, withImage);
        }
    }
    if (!capture) throw windowNotFound();

    AppSnapshot snapshot;
    snapshot.app = app;
    snapshot.windowTitle = windowTitle;
    snapshot.windowBounds = capture->bounds;
    snapshot.targetWindowID = capture->windowID;
    snapshot.targetWindowLayer = capture->layer;
    if (capture->image) {
        snapshot.screenshotPNGData = boundedScreenshotPNGData(*capture->image, screenshotMaxBytes,
                                                              screenshotMaxDimension, screenshotMinScale);
    }
    snapshot.mode = SnapshotMode::accessibility;

    TreeReadScope readScope(accessibility, appElement);
    auto focused = preferredFocusedElement(accessibility, appElement, app.pid, focusedApplication, systemWide);
    if (focused) {
        if (auto selected = read.stringValue(*focused, ax::attribute::selectedText)) {
            std::string cleaned = cleanedDisplayText(*selected, textLimit);
            if (!cleaned.empty()) snapshot.selectedText = std::move(cleaned);
        }
    }
    TreeRenderer renderer(accessibility, RenderContext{capture->bounds, focused, textLimit, treeLimits});
    renderer.render(*window, 0, {});
    if (auto menuBar = read.elementValue(appElement, ax::attribute::menuBar); menuBar && !(*menuBar == *window)) {
        renderer.render(*menuBar, 0, {});
    }
    // An app that quit during the walk leaves a cut tree that would look whole.
    if (auto running = platform.workspace().runningApplication(app.pid); !running || running->isTerminated) {
        throw ComputerUseError::stateUnavailable(app.name + " quit while its accessibility tree was being read, so " +
                                                 "its state is incomplete. Run get_app_state once it runs again.");
    }
    snapshot.treeLines = std::move(renderer.lines);
    snapshot.focusedSummary = std::move(renderer.focusedSummary);
    snapshot.focusedElement = focused;
    snapshot.elements = std::move(renderer.records);
    return snapshot;
}

}  // namespace tactory
