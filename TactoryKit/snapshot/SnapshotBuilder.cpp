#include "SnapshotBuilder.h"

#include "AccessibilityVocabulary.h"
#include "AccessibilityPermission.h"
#include "ComputerUseError.h"
#include "ElementAttributes.h"
#include "PNGEncoding.h"
#include "TargetWindow.h"
#include "TreeWalk.h"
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
    explicit TreeReadScope(const AXElement& appElement) : appElement_(appElement) {
        currentPlatform().accessibility().beginTreeRead(appElement_);
    }
    ~TreeReadScope() { currentPlatform().accessibility().endTreeRead(appElement_); }
    TreeReadScope(const TreeReadScope&) = delete;
    TreeReadScope& operator=(const TreeReadScope&) = delete;

private:
    AXElement appElement_;
};

}  // namespace

AppSnapshot SnapshotBuilder::build(const RunningAppDescriptor& app, const SnapshotTextLimit& textLimit,
                                   const AccessibilityTreeLimits& treeLimits, SnapshotRecoveryPolicy recoveryPolicy) {
    if (!accessibilityPermissionGranted()) {
        throw ComputerUseError::permissionDenied(
            "Accessibility permission is required. Run `tactory doctor` and grant access to Tactory.");
    }
    auto& accessibility = currentPlatform().accessibility();
    AXElement appElement = accessibility.applicationElement(app.pid);
    // Asks toolkits that build their accessibility tree lazily to build it; the answers do not matter.
    accessibility.setAttributeValue(appElement, ax::attribute::manualAccessibility, AXValue(true));
    accessibility.setAttributeValue(appElement, ax::attribute::enhancedUserInterface, AXValue(true));

    AXElement systemWide = accessibility.systemWideElement();
    auto focusedApplication = elementValue(systemWide, ax::attribute::focusedApplication);
    bool mayRecover = recoveryPolicy == SnapshotRecoveryPolicy::allowWindowRecovery;

    auto window = preferredFocusedWindow(appElement, app.pid, focusedApplication, systemWide);
    if (!window && mayRecover && recoverVisibleWindow(app, appElement, std::nullopt)) {
        focusedApplication = elementValue(systemWide, ax::attribute::focusedApplication);
        window = preferredFocusedWindow(appElement, app.pid, focusedApplication, systemWide);
    }
    if (!window) throw windowNotFound();

    auto windowTitle = stringValue(*window, ax::attribute::title);
    auto capture = WindowCapture::resolve(app.pid, windowTitle);
    if (!capture && mayRecover && recoverVisibleWindow(app, appElement, window)) {
        focusedApplication = elementValue(systemWide, ax::attribute::focusedApplication);
        if (auto recovered = preferredFocusedWindow(appElement, app.pid, focusedApplication, systemWide)) {
            window = recovered;
            windowTitle = stringValue(*window, ax::attribute::title);
            capture = WindowCapture::resolve(app.pid, windowTitle);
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

    TreeReadScope readScope(appElement);
    auto focused = preferredFocusedElement(appElement, app.pid, focusedApplication, systemWide);
    if (focused) {
        if (auto selected = stringValue(*focused, ax::attribute::selectedText)) {
            std::string cleaned = cleanedDisplayText(*selected, textLimit);
            if (!cleaned.empty()) snapshot.selectedText = std::move(cleaned);
        }
    }
    TreeRenderer renderer(RenderContext{capture->bounds, focused, textLimit, treeLimits});
    renderer.render(*window, 0, {});
    if (auto menuBar = elementValue(appElement, ax::attribute::menuBar); menuBar && !(*menuBar == *window)) {
        renderer.render(*menuBar, 0, {});
    }
    snapshot.treeLines = std::move(renderer.lines);
    snapshot.focusedSummary = std::move(renderer.focusedSummary);
    snapshot.focusedElement = focused;
    snapshot.elements = std::move(renderer.records);
    return snapshot;
}

}  // namespace tactory
