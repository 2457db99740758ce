#pragma once

// Carries out the nine tools against the apps of the desktop it is given. Keeps the latest snapshot
// of each app, under every lower-cased key by which it was reached: the app argument, the app's name
// and its bundle identifier. Calls come one at a time from the thread that handles tool calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AccessibilitySnapshot.h"
#include "ClickMethod.h"
#include "FixtureRecords.h"
#include "InputFallbackDiagnostics.h"
#include "MouseButtonKind.h"
#include "Platform.h"
#include "SnapshotLimits.h"
#include "SnapshotRequest.h"
#include "TactorySettings.h"
#include "ToolArguments.h"
#include "ToolCallResult.h"
#include "VisualCursorTarget.h"

namespace tactory {

class SkyLightSPI;
class TypingCaret;

// Builds one snapshot of a resolved app (the snapshot builder, or a stand-in in tests).
using SnapshotBuildFunction = std::function<AppSnapshot(const RunningAppDescriptor&, const SnapshotRequest&)>;

class ComputerUseService {
public:
    // Snapshots by the snapshot builder on `platform`, the tools under `settings`.
    explicit ComputerUseService(Platform& platform, TactorySettings settings = {});
    ComputerUseService(Platform& platform, SnapshotBuildFunction buildSnapshot, TactorySettings settings = {});
    ~ComputerUseService();
    ComputerUseService(const ComputerUseService&) = delete;
    ComputerUseService& operator=(const ComputerUseService&) = delete;

    Platform& platform() const;
    // The settings the tools run under: the ones given at construction, or the ones the app agent
    // sets before each forwarded request of a session.
    const TactorySettings& settings() const;
    void setSettings(TactorySettings settings);

    // The tools, one call each, with the tool's arguments (ToolArguments.h).
    ToolCallResult listApps();
    ToolCallResult getAppState(const GetAppStateArguments& arguments);
    // The state text of get_app_state alone, for commands that print nothing else: the window is
    // chosen as for get_app_state but not captured, and the snapshot kept has no screenshot.
    std::string getAppStateText(const GetAppStateArguments& arguments);
    ToolCallResult click(const ClickArguments& arguments);
    ToolCallResult performSecondaryAction(const SecondaryActionArguments& arguments);
    ToolCallResult scroll(const ScrollArguments& arguments);
    ToolCallResult drag(const DragArguments& arguments);
    ToolCallResult typeText(const TypeTextArguments& arguments);
    ToolCallResult pressKey(const PressKeyArguments& arguments);
    ToolCallResult setValue(const SetValueArguments& arguments);

    // Steps the action tools share.

    // Whether a snapshot goes back to the caller, so that its element indexes are ones the caller
    // has seen.
    enum class SnapshotUse { returnedToCaller, keptInternally };
    // Resolves the app, builds a snapshot as asked and stores it under its keys. Errors of
    // resolution and of the builder propagate; nothing is stored then. With `sameProcessAs`, an app
    // argument that now resolves to another process than that one fails (stateUnavailable) before
    // anything is built.
    std::shared_ptr<const AppSnapshot> refreshSnapshot(const std::string& app, const SnapshotRequest& request,
                                                       SnapshotUse use = SnapshotUse::returnedToCaller,
                                                       const RunningAppDescriptor* sameProcessAs = nullptr);
    // The stored snapshot for the app argument, as it was stored; a fresh one with the default
    // limits when there is none.
    std::shared_ptr<const AppSnapshot> currentSnapshot(const std::string& app);
    // The stored snapshot under a key (lower-cased by the caller's rule), or null.
    std::shared_ptr<const AppSnapshot> storedSnapshot(const std::string& key) const;
    // The record numbered by `index` (base 10, optional sign, nothing else). Throws
    // ComputerUseError::invalidArguments "unknown element_index '<index>'" otherwise.
    static std::shared_ptr<const ElementRecord> lookupElement(const AppSnapshot& snapshot, const std::string& index);
    // The end of every action: a fresh snapshot (by default with the default limits), returned like
    // get_app_state.
    ToolCallResult stateResult(const std::string& app, const SnapshotRequest& request = {});
    // The state text, then the screenshot when there is one.
    static ToolCallResult appStateResult(const AppSnapshot& snapshot);

    // The key under which snapshots are stored and found: full Unicode case folding, the one case
    // fold of app matching.
    static std::string snapshotKey(const std::string& text);

    // Where fixture commands go; until one is set, a fixture action fails with a clear message.
    using FixtureCommandPoster = std::function<void(const FixtureCommand&)>;
    void setFixtureCommandPoster(FixtureCommandPoster poster);

    // The most clicks and pages one call may ask for.
    static constexpr int64_t maximumClickCount = 100;
    static constexpr double maximumPageCount = 100;

private:
    struct State;
    friend class FixtureRoute;

    // The snapshot an element index of the caller refers to: the stored one, which the caller has
    // received. Refused when there is none, or when its process has ended or been replaced.
    std::shared_ptr<const AppSnapshot> snapshotForElementAction(const std::string& app);
    // `currentSnapshot`, refusing a stored snapshot whose process has ended or been replaced.
    std::shared_ptr<const AppSnapshot> snapshotForAction(const std::string& app);
    void checkProcessIdentity(const AppSnapshot& snapshot);
    // The end of an action that was carried out: the state result, or, when the new state cannot be
    // read, success saying so (the action happened and must not be retried).
    ToolCallResult actionResult(const std::string& app, const std::string& tool, const SnapshotRequest& request = {});
    // Before an action through the real pointer: raise the app's window (0.12 s) or activate the
    // app (0.25 s).
    void prepareGlobalPointer(const AppSnapshot& snapshot);
    // Sends one command to the fixture app, then gives it 0.15 s to apply it.
    void postFixtureCommand(const FixtureCommand& command);
    // Where type_text inserts: the caret the agent placed (TypingCaret.h).
    TypingCaret& typingCaret();
    // After a click: when the app's focused text is what was clicked (the element, or the text whose
    // frame holds the point), its caret is the one the agent placed.
    void rememberCaretPlacedByClick(const std::string& app, const std::optional<AXElement>& clickedElement,
                                    std::optional<Point> screenPoint);
    // The private window-server interface, loaded on first use.
    SkyLightSPI& skyLight();
    void pause(double seconds);
    // Where the settings send the diagnostic lines.
    InputFallbackDiagnostics diagnostics() const;

    // The software cursor. Each waits until the cursor has done its part.
    void moveVisualCursor(const VisualCursorTarget& target);
    void settleVisualCursor(const VisualCursorTarget& target);
    void pulseVisualCursor(const VisualCursorTarget& target, int64_t clickCount, MouseButtonKind mouseButton);

    // The click pipeline's steps. Each returns a note for the result when the click was cut short
    // (a repeated click whose later release the app ignored).
    std::optional<std::string> clickElement(const AppSnapshot& snapshot, const std::string& elementIndex, int64_t clickCount,
                      MouseButtonKind button, ClickMethod method, std::optional<VisualCursorTarget>& cursorTarget);
    std::optional<std::string> clickCoordinates(const AppSnapshot& snapshot, double x, double y, int64_t clickCount, MouseButtonKind button,
                          ClickMethod method, std::optional<VisualCursorTarget>& cursorTarget);
    std::optional<std::string> clickWithMethod(const AppSnapshot& snapshot, ClickMethod method, Point screenPoint, Point windowPoint,
                         const std::string& targetDescription, int64_t clickCount, MouseButtonKind button);
    std::optional<std::string> pointerFallback(const AppSnapshot& snapshot, Point screenPoint, const std::string& targetDescription,
                         int64_t clickCount, MouseButtonKind button);

    std::unique_ptr<State> state_;
};

}  // namespace tactory
