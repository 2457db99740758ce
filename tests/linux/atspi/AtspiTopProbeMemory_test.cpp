/*
 * Checks how long a remembered probe answer may be used again before a new probe is needed.
 * atspiStructureChangeOf sorts an event into no change, a change at its object or a change of the
 * whole app, and AtspiStructureEvents keeps the serials of such changes per app.
 * AtspiTopProbeMemory does not hold the events itself: recall asks a callback for the latest
 * serial at the paths the probe read and weighs it against the serial stored with the answer.
 */
#include "AtspiTopProbeMemory.h"

#include <gtest/gtest.h>

namespace tactory {
namespace {

using Clock = std::chrono::steady_clock;

TEST(AtspiTopProbeMemory, EventsSayWhatTheProbeDependsOn) {
    struct Case {
        const char* interface;
        const char* member;
        // Matters for StateChanged, where showing, visible and defunct count and null does not;
        // ChildrenChanged counts even when this is null. The interface and member may be null too.
        const char* detail;
        AtspiStructureChange change;
    } cases[] = {
        {"org.a11y.atspi.Event.Object", "ChildrenChanged", "add", AtspiStructureChange::atObject},
        {"org.a11y.atspi.Event.Object", "ChildrenChanged", nullptr, AtspiStructureChange::atObject},
        {"org.a11y.atspi.Event.Object", "StateChanged", "showing", AtspiStructureChange::atObject},
        {"org.a11y.atspi.Event.Object", "StateChanged", "visible", AtspiStructureChange::atObject},
        {"org.a11y.atspi.Event.Object", "StateChanged", "defunct", AtspiStructureChange::atObject},
        {"org.a11y.atspi.Event.Object", "StateChanged", "pressed", AtspiStructureChange::none},
        {"org.a11y.atspi.Event.Object", "StateChanged", nullptr, AtspiStructureChange::none},
        {"org.a11y.atspi.Event.Object", "TextChanged", "insert", AtspiStructureChange::none},
        {"org.a11y.atspi.Event.Object", "BoundsChanged", nullptr, AtspiStructureChange::none},
        {"org.a11y.atspi.Event.Window", "Create", "", AtspiStructureChange::wholeApp},
        {"org.a11y.atspi.Event.Window", "Destroy", "", AtspiStructureChange::wholeApp},
        {"org.a11y.atspi.Event.Window", "Activate", "", AtspiStructureChange::none},
        {"org.a11y.atspi.Event.Window", "Move", "", AtspiStructureChange::none},
        {"org.a11y.atspi.Event.Focus", "Focus", "", AtspiStructureChange::none},
        {nullptr, nullptr, nullptr, AtspiStructureChange::none},
    };
    for (const auto& c : cases) {
        // Nulls are printed as a dash, since a null char pointer must not be streamed.
        EXPECT_EQ(atspiStructureChangeOf(c.interface, c.member, c.detail), c.change)
            << (c.interface ? c.interface : "-") << " " << (c.member ? c.member : "-") << " " << (c.detail ? c.detail : "-");
    }
}

// The answer holds until an event at one of the objects the probe read, a change of the whole
// app, or its age; events at other objects or of other apps leave it.
TEST(AtspiTopProbeMemory, AnswerHoldsUntilTheTopMayHaveChanged) {
    const std::string app = ":1.7";
    // Taken once, so that ages are made by adding to it and the test never waits.
    const auto probedAt = Clock::now();
    struct Case {
        const char* what;
        std::string busName;
        std::string path;
        AtspiStructureChange change;
        // Weighed against the 10 stored with the answer: 11 came after the probe and drops it,
        // while 10 was already covered and leaves it.
        uint64_t serial;
        std::chrono::milliseconds later;
        bool holds;
    } cases[] = {
        {"no event", app, "", AtspiStructureChange::none, 0, std::chrono::milliseconds(10), true},
        {"children of a probed object", app, "/a/2", AtspiStructureChange::atObject, 11, std::chrono::milliseconds(10), false},
        {"children of an object not probed", app, "/a/99", AtspiStructureChange::atObject, 11, std::chrono::milliseconds(10), true},
        {"a probed object's event before the probe", app, "/a/2", AtspiStructureChange::atObject, 10, std::chrono::milliseconds(10), true},
        {"another app's event", ":1.8", "/a/2", AtspiStructureChange::atObject, 11, std::chrono::milliseconds(10), true},
        {"a new window", app, "/a/99", AtspiStructureChange::wholeApp, 11, std::chrono::milliseconds(10), false},
        {"an old answer", app, "", AtspiStructureChange::none, 0, AtspiTopProbeMemory::keptFor + std::chrono::seconds(1), false},
    };
    for (const auto& c : cases) {
        AtspiStructureEvents events;
        events.note(c.busName, c.path, c.change, c.serial);
        AtspiTopProbeMemory memory;
        // The answer, the paths the probe read, the last serial it covers and its time. /a/99 is
        // not among the paths, so an event there counts only as a change of the whole app.
        memory.remember(app, {true, {"/root", "/a/1", "/a/2"}, 10, probedAt});
        auto latest = [&](const std::vector<std::string>& paths) { return events.latestAt(app, paths); };
        auto answer = memory.recall(app, latest, probedAt + c.later);
        EXPECT_EQ(answer.has_value(), c.holds) << c.what;
        if (answer) {
            EXPECT_TRUE(*answer) << c.what;
        }
        // An answer once dropped stays dropped until the next probe.
        if (!c.holds) {
            // The time is back at the probe's own. For the old answer, which has no event against
            // it, only its having been forgotten explains an empty result.
            EXPECT_FALSE(memory.recall(app, latest, probedAt).has_value()) << c.what;
        }
    }
    AtspiTopProbeMemory memory;
    // With nothing remembered there is no answer, even when the callback reports no change.
    EXPECT_FALSE(memory.recall(app, [](const std::vector<std::string>&) { return uint64_t(0); }, probedAt).has_value());
}

// Past its bound of objects per app, what an app sent counts as a change everywhere in it.
TEST(AtspiTopProbeMemory, ManyObjectsWithEventsCountAsAChangeOfTheWholeApp) {
    AtspiStructureEvents events;
    // Every path is new, because the bound counts objects. At exactly the bound, an object without
    // events still has serial 0.
    for (size_t i = 0; i < AtspiStructureEvents::objectsPerApp; ++i) {
        events.note(":1.7", "/o/" + std::to_string(i), AtspiStructureChange::atObject, i + 1);
    }
    EXPECT_EQ(events.latestAt(":1.7", {"/probed"}), 0u);
    events.note(":1.7", "/one/more", AtspiStructureChange::atObject, 5000);
    // /probed itself had no event, yet it gets 5000: one object past the bound makes the change
    // count for all of :1.7. The other app stays at 0.
    EXPECT_EQ(events.latestAt(":1.7", {"/probed"}), 5000u);
    EXPECT_EQ(events.latestAt(":1.8", {"/probed"}), 0u);
}

}  // namespace
}  // namespace tactory
