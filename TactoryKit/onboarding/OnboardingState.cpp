/*
 * Decides what each permission card shows from the latest diagnostics and the time of each
 * request. allow() stores that time, restartRequired() measures from it, and refresh() erases it
 * once the permission is granted.
 */
#include "OnboardingState.h"

namespace tactory {

bool OnboardingState::restartRequired(SystemPermissionKind kind, TimePoint now) const {
    if (diagnostics_.isGranted(kind)) return false;
    auto requested = requestedPermissions_.find(kind);
    return requested != requestedPermissions_.end() && now - requested->second >= relaunchPromptDelay;
}

OnboardingCards OnboardingState::cards(TimePoint now) const {
    auto stateOf = [&](SystemPermissionKind kind) {
        // The order matters: a grant beats everything, and a due restart replaces guidance that is
        // still active.
        if (diagnostics_.isGranted(kind)) return PermissionCardState::granted;
        if (restartRequired(kind, now)) return PermissionCardState::restart;
        if (activeGuidance_ == kind) return PermissionCardState::guided;
        return PermissionCardState::allow;
    };
    OnboardingCards cards;
    cards.accessibility = stateOf(SystemPermissionKind::accessibility);
    cards.screenRecording = stateOf(SystemPermissionKind::screenRecording);
    cards.completionVisible = diagnostics_.allGranted();
    return cards;
}

OnboardingState::AllowOutcome OnboardingState::allow(SystemPermissionKind kind, TimePoint now) {
    if (restartRequired(kind, now)) return AllowOutcome::relaunch;
    // Another press before the delay has passed starts the wait again; after it, the stored time
    // stays and the answer remains relaunch.
    requestedPermissions_[kind] = now;
    activeGuidance_ = kind;
    return AllowOutcome::beginGuidance;
}

OnboardingState::RefreshOutcome OnboardingState::refresh(PermissionDiagnostics next) {
    PermissionDiagnostics previous = diagnostics_;
    diagnostics_ = next;
    bool wasGuiding = activeGuidance_.has_value();
    if (activeGuidance_ && next.isGranted(*activeGuidance_)) activeGuidance_.reset();
    for (auto kind : allSystemPermissionKinds()) {
        // Without this, a permission granted and later revoked would ask for a restart at once.
        if (next.isGranted(kind)) requestedPermissions_.erase(kind);
    }
    RefreshOutcome outcome;
    outcome.endGuidance = wasGuiding && !activeGuidance_;
    // Needs a change from incomplete to complete, so diagnostics that were already complete report
    // nothing.
    if (next.allGranted() && !previous.allGranted() && !hasReportedCompletion_) {
        hasReportedCompletion_ = true;
        outcome.completeOnboarding = true;
    }
    return outcome;
}

}  // namespace tactory
