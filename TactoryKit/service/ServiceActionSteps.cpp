// The steps every action tool shares: which snapshot it acts on, the checks before it acts, the
// real pointer's preparation, the pauses, the software cursor and the state result at its end.

#include <string_view>

#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "FixtureRoute.h"
#include "SoftwareCursorOverlay.h"
#include "InputSimulation.h"
#include "Pause.h"

namespace tactory {
namespace {

// The longest wait, from the action, for the app to apply it before its new state is read.
constexpr std::chrono::milliseconds appliedChangesBound{500};

}  // namespace

void ComputerUseService::pause(double seconds) { tactory::pause(platform(), seconds); }

std::shared_ptr<const AppSnapshot> ComputerUseService::snapshotForAction(const std::string& app) {
    if (auto stored = storedSnapshot(snapshotKey(app))) {
        checkProcessIdentity(*stored);
        return stored;
    }
    return currentSnapshot(app);
}

// A stored snapshot names its app by process id; before acting on it, that process must still be
// the one the snapshot was taken of.
void ComputerUseService::checkProcessIdentity(const AppSnapshot& snapshot) {
    // The fixture's state names the process that published it, which the route never acts on.
    if (FixtureRoute::of(*this, snapshot)) return;
    const std::string& name = snapshot.app.name;
    pid_t pid = snapshot.app.pid;
    auto running = platform().workspace().runningApplication(pid);
    if (!running || running->isTerminated) {
        throw ComputerUseError::stateUnavailable(name + " (process " + std::to_string(pid) +
                                                 ") is no longer running. Call get_app_state to capture it again.");
    }
    auto taken = snapshot.app.runningApplication.processStartTime;
    if (taken && running->processStartTime && *taken != *running->processStartTime) {
        throw ComputerUseError::stateUnavailable("Process " + std::to_string(pid) + " is no longer the " + name +
                                                 " whose state was captured. Call get_app_state to capture it again.");
    }
}

ToolCallResult ComputerUseService::actionResult(const std::string& app, const std::string& tool,
                                                const SnapshotRequest& request) {
    // Every action acts on the snapshot stored under its app argument: its process is the one acted on.
    std::optional<RunningAppDescriptor> actedOn;
    if (auto stored = storedSnapshot(snapshotKey(app)); stored && stored->mode != SnapshotMode::fixture) actedOn = stored->app;
    std::string reason;
    try {
        // The state read is the one after the app has applied the action, not the one before.
        if (actedOn) {
            auto& accessibility = platform().accessibility();
            accessibility.awaitAppliedChanges(accessibility.applicationElement(actedOn->pid), appliedChangesBound);
        }
        return appStateResult(*refreshSnapshot(app, request, SnapshotUse::returnedToCaller, actedOn ? &*actedOn : nullptr));
    } catch (const ComputerUseError& error) {
        reason = error.description();
    } catch (const std::exception& error) {
        reason = error.what();
    }
    // The reason is a sentence of its own; a bare one ("...: cgWindowNotFound") gets its full stop.
    std::string because = reason.empty() ? "." : ": " + reason;
    if (!reason.empty() && std::string_view(".!?").find(reason.back()) == std::string_view::npos) because += ".";
    return ToolCallResult::text("The " + tool + " action was carried out, but the app's new state could not be read" +
                                because + " Call get_app_state before acting on this app again.");
}

void ComputerUseService::prepareGlobalPointer(const AppSnapshot& snapshot) {
    if (InputSimulation::raiseAppWindowViaAccessibility(platform(), snapshot.app.pid)) {
        pause(0.12);
        return;
    }
    platform().workspace().activate(snapshot.app.pid, true);
    pause(0.25);
}

// The software cursor: each hook waits while the main thread shows it (a move about 1.43 s).
void ComputerUseService::moveVisualCursor(const VisualCursorTarget& target) {
    moveTactoryVisualCursor(platform(), target, settings().visualCursor);
}
void ComputerUseService::settleVisualCursor(const VisualCursorTarget& target) {
    settleTactoryVisualCursor(platform(), target, settings().visualCursor);
}
void ComputerUseService::pulseVisualCursor(const VisualCursorTarget& target, int64_t clickCount,
                                           MouseButtonKind mouseButton) {
    pulseTactoryVisualCursor(platform(), target, clickCount, mouseButton == MouseButtonKind::right, settings().visualCursor);
}

}  // namespace tactory
