/*
 * Checks the state machine behind two permission cards by feeding it diagnostics and explicit time
 * points, so no clock or window is involved. allow() records a request and starts guidance,
 * refresh() compares a new reading with what came before, and cards() derives what to show from
 * the grants, the guidance and the time since the request. The order of calls matters: a card
 * offers a restart only after an allow() that is old enough, and completion depends on the reading
 * the object was constructed with.
 */
#include "OnboardingState.h"

#include <gtest/gtest.h>

namespace tactory {
namespace {

using Kind = SystemPermissionKind;
using State = PermissionCardState;
using namespace std::chrono_literals;

// An arbitrary origin: the tests look only at offsets from it, which keeps the 1.5 s limit exact.
const Clock::TimePoint start{std::chrono::seconds(100)};
// The first flag is accessibility and the second is screen recording.
const PermissionDiagnostics none{false, false}, accessibilityOnly{true, false}, screenOnly{false, true}, both{true, true};

TEST(OnboardingState, CardsFollowTheDiagnosticsTheGuidanceAndTheTime) {
    struct Case {
        const char* name;
        PermissionDiagnostics initial;
        bool allowAccessibility;
        std::chrono::milliseconds after;
        State accessibility, screen;
        bool completion;
    };
    // The 1499 ms and 1500 ms rows pin the limit as inclusive: at exactly 1.5 s without a grant
    // the card has already turned from guided to restart.
    const Case cases[] = {
        {"nothing requested", none, false, 0ms, State::allow, State::allow, false},
        {"granted shows done", screenOnly, false, 0ms, State::allow, State::granted, false},
        {"just allowed: guided", none, true, 0ms, State::guided, State::allow, false},
        {"still guided just before the delay", none, true, 1499ms, State::guided, State::allow, false},
        {"missing 1.5 s after Allow: restart", none, true, 1500ms, State::restart, State::allow, false},
        {"both granted: completion label", both, false, 0ms, State::granted, State::granted, true},
    };
    for (const Case& c : cases) {
        OnboardingState state(c.initial);
        if (c.allowAccessibility) {
            EXPECT_EQ(state.allow(Kind::accessibility, start), OnboardingState::AllowOutcome::beginGuidance);
        }
        auto cards = state.cards(start + c.after);
        EXPECT_EQ(cards.accessibility, c.accessibility) << c.name;
        EXPECT_EQ(cards.screenRecording, c.screen) << c.name;
        EXPECT_EQ(cards.completionVisible, c.completion) << c.name;
    }
}

TEST(OnboardingState, AllowOnARestartCardAsksForTheRelaunchOnly) {
    OnboardingState state(none);
    state.allow(Kind::screenRecording, start);
    // Two seconds is past the 1.5 s limit, so the same call that first began guidance now answers
    // relaunch and leaves the active guidance untouched.
    EXPECT_EQ(state.allow(Kind::screenRecording, start + 2s), OnboardingState::AllowOutcome::relaunch);
    EXPECT_EQ(state.activeGuidance(), Kind::screenRecording);
    // The back button clears the guidance; the restart stays offered.
    state.endGuidance();
    EXPECT_EQ(state.cards(start + 2s).screenRecording, State::restart);
    // Another kind's Allow moves the guidance there.
    state.allow(Kind::accessibility, start + 2s);
    EXPECT_EQ(state.cards(start + 2s).accessibility, State::guided);
}

TEST(OnboardingState, RefreshTransitions) {
    // A grant of the guided permission ends the guidance and forgets the request time.
    OnboardingState guided(none);
    guided.allow(Kind::accessibility, start);
    EXPECT_EQ(guided.refresh(none), OnboardingState::RefreshOutcome{});
    // The first member tells the caller to end the guidance, the second that both permissions have
    // just been completed.
    EXPECT_EQ(guided.refresh(accessibilityOnly), (OnboardingState::RefreshOutcome{true, false}));
    EXPECT_FALSE(guided.activeGuidance());
    // The guidance ended on the previous refresh, so losing the grant again leaves nothing to end.
    EXPECT_EQ(guided.refresh(none).endGuidance, false);
    // Five seconds after the request a remembered time would give restart; allow shows that the
    // grant erased it.
    EXPECT_EQ(guided.cards(start + 5s).accessibility, State::allow);

    // Completion: once, on the refresh that first sees both; never from a first reading of both.
    OnboardingState completing(screenOnly);
    EXPECT_EQ(completing.refresh(both), (OnboardingState::RefreshOutcome{false, true}));
    // Losing both grants does not rearm the report, which is why the next reading of both stays
    // silent.
    EXPECT_EQ(completing.refresh(none), OnboardingState::RefreshOutcome{});
    EXPECT_EQ(completing.refresh(both), OnboardingState::RefreshOutcome{});
    EXPECT_TRUE(completing.hasReportedCompletion());
    OnboardingState alreadyDone(both);
    EXPECT_EQ(alreadyDone.refresh(both), OnboardingState::RefreshOutcome{});
}

}  // namespace
}  // namespace tactory
