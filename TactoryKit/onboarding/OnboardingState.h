#pragma once

// What the onboarding window shows for each permission, and how that changes: pressing Allow sends
// the user to the settings (the card becomes a placeholder while guided); a permission still
// missing 1.5 s after Allow offers a restart instead; a grant read on a later refresh shows "Done".
// Completion is reported once, on the refresh that first sees both permissions granted.

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "Platform.h"
#include "PermissionDiagnostics.h"

namespace tactory {

enum class PermissionCardState { granted, guided, restart, allow };

// The derived look of the window; the window rebuilds its cards only when this changes.
struct OnboardingCards {
    PermissionCardState accessibility = PermissionCardState::allow;
    PermissionCardState screenRecording = PermissionCardState::allow;
    bool completionVisible = false;
    // The placeholder's text while a permission is guided.
    std::string guidanceText = "COMPLETE IN SYSTEM SETTINGS";
    PermissionCardState state(SystemPermissionKind kind) const {
        return kind == SystemPermissionKind::accessibility ? accessibility : screenRecording;
    }
    friend bool operator==(const OnboardingCards&, const OnboardingCards&) = default;
};

class OnboardingState {
public:
    using TimePoint = Clock::TimePoint;
    static constexpr std::chrono::milliseconds relaunchPromptDelay{1500};

    explicit OnboardingState(PermissionDiagnostics initial) : diagnostics_(initial) {}

    const PermissionDiagnostics& diagnostics() const { return diagnostics_; }
    std::optional<SystemPermissionKind> activeGuidance() const { return activeGuidance_; }
    bool hasReportedCompletion() const { return hasReportedCompletion_; }

    // Missing, and Allow was pressed for it at least 1.5 s ago.
    bool restartRequired(SystemPermissionKind kind, TimePoint now) const;
    OnboardingCards cards(TimePoint now) const;

    enum class AllowOutcome { relaunch, beginGuidance };
    // Allow (or Restart) pressed on a card. A card that offers the restart asks for the relaunch and
    // nothing else; otherwise the request time is kept and the kind becomes the guided one.
    AllowOutcome allow(SystemPermissionKind kind, TimePoint now);
    // The panel's back button: no permission is guided any more.
    void endGuidance() { activeGuidance_.reset(); }

    struct RefreshOutcome {
        bool endGuidance = false;         // the guided permission has just been granted
        bool completeOnboarding = false;  // both granted now, not both before, reported once
        friend bool operator==(const RefreshOutcome&, const RefreshOutcome&) = default;
    };
    RefreshOutcome refresh(PermissionDiagnostics next);

private:
    PermissionDiagnostics diagnostics_;
    std::optional<SystemPermissionKind> activeGuidance_;
    bool hasReportedCompletion_ = false;
    std::map<SystemPermissionKind, TimePoint> requestedPermissions_;
};

}  // namespace tactory
