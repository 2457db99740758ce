// The tools on the fixture app: each posts one command notification (no accessibility call, no
// event), pauses 0.15 s and answers the fixture's next published state; the refusals of each.

#include <gtest/gtest.h>

#include "FixtureTestDesktop.h"

namespace tactory {
namespace {

using testing::ActionDesktop;
using testing::errorOf;

// The fixture app, played by the test: each command it receives is applied to its published state
// (the window title counts the commands), as the real app republishes after every change.
class FixtureActions : public ::testing::Test {
protected:
    // The order matters. A state is published before the service asks for one, and the observer is
    // in place before any command can arrive. The first getAppState gives the tools a snapshot
    // whose element indexes the tests use, and the mark then hides the events of this setup from
    // payloads().
    FixtureActions() {
        runtime_.publish(state_);
        observation_ = desktop_.sim().notifications().observe(
            FixtureBridge::distributedNotificationName, [this](const std::string&, const std::optional<std::string>&) {
                // The counter is raised before it is used, so the first command yields
                // "TactoryFixture after 1". A test can therefore tell a state published after its
                // command from the one before it.
                state_.windowTitle = "TactoryFixture after " + std::to_string(++commands_);
                runtime_.publish(state_);
            });
        desktop_.service().getAppState({"TactoryFixture", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
        desktop_.mark();
    }

    // The payloads posted since the mark; every event since then must be such a post.
    std::vector<std::string> payloads() {
        std::vector<std::string> found;
        for (const auto& event : desktop_.events()) {
            // An accessibility call or a mouse event would show up here with another kind and fail
            // the test, even when the payload itself is right.
            EXPECT_EQ(event["kind"], "notification") << event.dump();
            EXPECT_EQ(event["name"], FixtureBridge::distributedNotificationName);
            found.push_back(event.value("payload", "(none)"));
        }
        return found;
    }
    static std::string stateText(const ToolCallResult& result) {
        return result.content.empty() ? "" : result.content[0].dictionary.value("text", "");
    }

    // Members are built in this order and destroyed in reverse. The runtime therefore exists
    // before the desktop and outlives it.
    testing::ScopedFixtureRuntime runtime_;
    FixtureAppState state_ = testing::sampleFixtureState();
    int commands_ = 0;
    ActionDesktop desktop_{testing::fixtureDesktopJSON};
    // Declared last so that it is released first, before the members that the observer's callback
    // uses through this.
    std::shared_ptr<void> observation_;
};

// The cases share one fixture and one snapshot. Payloads are compared as exact text, so key order
// and number format count too: whole coordinates and page counts appear with ".0".
TEST_F(FixtureActions, EachToolPostsItsCommandAndAnswersTheNextState) {
    ComputerUseService& service = desktop_.service();
    const std::string app = "TactoryFixture";
    struct Case {
        const char* tool;
        std::function<ToolCallResult()> call;
        std::string payload;
    };
    // Tools that take no element have fixed targets: typed text goes to fixture-input, a key to
    // fixture-key-capture and this drag to fixture-drag-pad. "DOWN" is posted as "down", quotes in
    // a text are escaped while the slash is not, and the index text "+1" is accepted and reaches
    // fixture-input.
    const Case cases[] = {
        {"click by element", [&] { return service.click({app, ClickElement{"2"}, 1, "left", ClickMethod::automatic}); },
         R"({"kind":"click","identifier":"fixture-button-increment"})"},
        // The point lies in the drag pad and in the badge inside it: the smaller one is clicked. The
        // numbers are window points, as given.
        {"click by point", [&] { return service.click({app, ClickPoint{45, 150.5}, 1, "left", ClickMethod::automatic}); },
         R"({"kind":"click","identifier":"fixture-badge","x":45.0,"y":150.5})"},
        {"scroll", [&] { return service.scroll({app, "DOWN", "5", 2}); },
         R"({"kind":"scroll","identifier":"fixture-list","direction":"down","pages":2.0})"},
        {"drag", [&] { return service.drag({app, {30, 130}, {200.5, 260}}); },
         R"({"kind":"drag","identifier":"fixture-drag-pad","x":30.0,"y":130.0,"toX":200.5,"toY":260.0})"},
        {"type_text", [&] { return service.typeText({app, "Ada \"L\"/"}); },
         R"({"kind":"type_text","identifier":"fixture-input","value":"Ada \"L\"/"})"},
        {"press_key", [&] { return service.pressKey({app, "cmd+shift+a"}); },
         R"({"kind":"press_key","identifier":"fixture-key-capture","value":"cmd+shift+a"})"},
        {"set_value", [&] { return service.setValue({app, "+1", "Grace"}); },
         R"({"kind":"set_value","identifier":"fixture-input","value":"Grace"})"},
    };
    // Runs alongside commands_, which the mark does not reset: the first case expects "after 1"
    // and the seventh "after 7".
    int count = 0;
    for (const auto& c : cases) {
        // Starts the events and the pause total afresh, so each case sees one payload and 0.15 s
        // rather than a growing sum.
        desktop_.mark();
        ToolCallResult result = c.call();
        EXPECT_FALSE(result.isError) << c.tool;
        EXPECT_EQ(payloads(), std::vector<std::string>{c.payload}) << c.tool;
        EXPECT_NEAR(desktop_.paused(), 0.15, 1e-9) << c.tool;
        // The answer is the state published after the command, with nothing added (no drag note).
        ASSERT_EQ(result.content.size(), 1u) << c.tool;
        // A title still holding the previous number would mean that the tool answered before the
        // new state was published.
        EXPECT_NE(stateText(result).find("Window: \"TactoryFixture after " + std::to_string(++count) + "\""), std::string::npos)
            << c.tool << ": " << stateText(result);
    }
}

// Raise posts no command and does not pause; it answers the current state. Its name is matched
// without regard to case, but the raw form AXRaise is refused, unlike the raw names accepted for
// ordinary apps. Element 5, the list that the scroll tool accepts, refuses the raw page action as
// well.
TEST_F(FixtureActions, RaiseAnswersTheStateAtOnceAndOtherSecondaryActionsAreRefused) {
    ToolCallResult result = desktop_.service().performSecondaryAction({"TactoryFixture", "0", "rAiSe"});
    EXPECT_FALSE(result.isError);
    EXPECT_TRUE(payloads().empty());
    EXPECT_EQ(desktop_.paused(), 0);
    EXPECT_NE(stateText(result).find("0 AXWindow TactoryFixture"), std::string::npos);
    EXPECT_EQ(errorOf([&] { desktop_.service().performSecondaryAction({"TactoryFixture", "0", "AXRaise"}); }),
              "AXRaise is not a valid secondary action for 0");
    EXPECT_EQ(errorOf([&] { desktop_.service().performSecondaryAction({"TactoryFixture", "5", "AXScrollDownByPage"}); }),
              "AXScrollDownByPage is not a valid secondary action for 5");
}

TEST_F(FixtureActions, RefusalsPostNothing) {
    ComputerUseService& service = desktop_.service();
    const std::string app = "TactoryFixture";
    struct Case {
        std::function<void()> call;
        std::string error;
    };
    // Element 6 is in the snapshot but has no identifier to put into a command, while 9 is not in
    // it at all, hence the different messages. The point (-5.7, 900.9) is reported as (-5, 900):
    // the message cuts the fractions toward zero, though real clicks are posted with theirs.
    const Case cases[] = {
        {[&] { service.click({app, ClickElement{"2"}, 1, "left", ClickMethod::appPost}); },
         "click_method 'app_post' is not supported for fixture apps"},
        {[&] { service.click({app, ClickPoint{1, 1}, 1, "left", ClickMethod::skyClick}); },
         "click_method 'sky_click' is not supported for fixture apps"},
        {[&] { service.click({app, std::nullopt, 1, "left", ClickMethod::automatic}); },
         "invalidArguments(\"click requires either element_index or x/y\")"},
        {[&] { service.click({app, ClickPoint{-5.7, 900.9}, 1, "left", ClickMethod::automatic}); },
         "invalidArguments(\"No fixture element contains coordinate (-5, 900)\")"},
        {[&] { service.click({app, ClickElement{"6"}, 1, "left", ClickMethod::automatic}); },
         "invalidArguments(\"fixture click requires an identifier-backed element\")"},
        {[&] { service.scroll({app, "up", "6", 1}); },
         "invalidArguments(\"fixture scroll requires an identifier-backed element\")"},
        {[&] { service.setValue({app, "6", "x"}); },
         "invalidArguments(\"fixture set_value requires a known element identifier\")"},
        {[&] { service.click({app, ClickElement{"9"}, 1, "left", ClickMethod::automatic}); },
         "invalidArguments(\"unknown element_index '9'\")"},
        {[&] { service.scroll({app, "sideways", "5", 1}); }, "Invalid scroll direction: sideways"},
    };
    // The mark before each call ties a stray post to the case that caused it.
    for (const auto& c : cases) {
        desktop_.mark();
        EXPECT_EQ(errorOf(c.call), c.error);
        EXPECT_TRUE(payloads().empty()) << c.error;
    }
}

// The byte 0xFF cannot occur in valid UTF-8, so the text fails while the command is being encoded,
// before there is anything to post.
TEST_F(FixtureActions, ACommandThatCannotBeEncodedIsAnErrorAndNothingIsPosted) {
    EXPECT_EQ(errorOf([&] { desktop_.service().typeText({"TactoryFixture", "\xff"}); }),
              "The fixture command could not be encoded: the record holds a text that is not valid UTF-8");
    EXPECT_TRUE(payloads().empty());
}

}  // namespace
}  // namespace tactory
