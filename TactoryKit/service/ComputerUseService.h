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
#include "Platform.h"
#include "SnapshotLimits.h"
#include "ToolCallResult.h"

namespace tactory {

// Builds one snapshot of a resolved app (the snapshot builder, or a stand-in in tests).
using SnapshotBuildFunction = std::function<AppSnapshot(const RunningAppDescriptor&, const SnapshotTextLimit&,
                                                        const AccessibilityTreeLimits&, SnapshotRecoveryPolicy)>;

class ComputerUseService {
public:
    // The limits of the snapshots the service takes on its own: before an action on an app it has
    // no snapshot of, and after every action.
    static SnapshotTextLimit defaultTextLimit() { return SnapshotTextLimit::defaults(); }
    static AccessibilityTreeLimits defaultTreeLimits() { return AccessibilityTreeLimits::defaults(); }

    // Snapshots by the snapshot builder on `platform`.
    explicit ComputerUseService(Platform& platform);
    ComputerUseService(Platform& platform, SnapshotBuildFunction buildSnapshot);
    ~ComputerUseService();
    ComputerUseService(const ComputerUseService&) = delete;
    ComputerUseService& operator=(const ComputerUseService&) = delete;

    Platform& platform() const;

    ToolCallResult listApps();
    ToolCallResult getAppState(const std::string& app, const SnapshotTextLimit& textLimit,
                               const AccessibilityTreeLimits& treeLimits);
    ToolCallResult click(const std::string& app, const std::optional<std::string>& elementIndex, std::optional<double> x,
                         std::optional<double> y, int64_t clickCount, const std::string& mouseButton,
                         ClickMethod clickMethod);
    ToolCallResult performSecondaryAction(const std::string& app, const std::string& elementIndex,
                                          const std::string& action);
    ToolCallResult scroll(const std::string& app, const std::string& direction, const std::string& elementIndex,
                          double pages);
    ToolCallResult drag(const std::string& app, double fromX, double fromY, double toX, double toY);
    ToolCallResult typeText(const std::string& app, const std::string& text);
    ToolCallResult pressKey(const std::string& app, const std::string& key);
    ToolCallResult setValue(const std::string& app, const std::string& elementIndex, const std::string& value);

    // Steps the action tools share.

    // Resolves the app, builds a snapshot and stores it under its keys. Errors of resolution and of
    // the builder propagate; nothing is stored then.
    std::shared_ptr<const AppSnapshot> refreshSnapshot(const std::string& app, const SnapshotTextLimit& textLimit,
                                                       const AccessibilityTreeLimits& treeLimits,
                                                       SnapshotRecoveryPolicy recoveryPolicy);
    // The stored snapshot for the app argument, as it was stored; a fresh one with the default
    // limits when there is none.
    std::shared_ptr<const AppSnapshot> currentSnapshot(const std::string& app);
    // The stored snapshot under a key (lower-cased by the caller's rule), or null.
    std::shared_ptr<const AppSnapshot> storedSnapshot(const std::string& key) const;
    // The record numbered by `index` (base 10, optional sign, nothing else). Throws
    // ComputerUseError::invalidArguments "unknown element_index '<index>'" otherwise.
    static std::shared_ptr<const ElementRecord> lookupElement(const AppSnapshot& snapshot, const std::string& index);
    // The end of every action: a fresh snapshot with the default limits, returned like get_app_state.
    ToolCallResult stateResult(const std::string& app,
                               SnapshotRecoveryPolicy recoveryPolicy = SnapshotRecoveryPolicy::allowWindowRecovery);
    // The state text, then the screenshot when there is one.
    static ToolCallResult appStateResult(const AppSnapshot& snapshot);

    // The key under which snapshots are stored and found: ASCII lower-casing, the one case fold of
    // app matching.
    static std::string snapshotKey(const std::string& text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tactory
