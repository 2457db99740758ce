#include "DBusNotifications.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "GLibMainLoop.h"
#include "LinuxSession.h"

using namespace tactory;
using namespace std::chrono_literals;

TEST(DBusNotifications, WithoutASessionBusPostsGoNowhere) {
    DBusNotifications notifications(std::nullopt);
    EXPECT_FALSE(notifications.post("com.brenwick.tactory.turn-ended", std::nullopt));
    auto token = notifications.observe("com.brenwick.tactory.turn-ended", [](auto&, auto&) {});
    EXPECT_TRUE(token);
    DBusNotifications unreachable(std::string("unix:path=/nonexistent/bus"));
    EXPECT_FALSE(unreachable.post("name", std::nullopt));
}

TEST(DBusNotifications, ObserversReceiveTheirNameWithItsPayloadOnTheMainLoop) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) GTEST_SKIP() << "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    if (std::string problem = LinuxSession::discover().sessionBusProblem(); !problem.empty()) GTEST_SKIP() << problem;
    DBusNotifications poster(std::string{address});
    DBusNotifications observer(std::string{address});
    GLibMainLoop loop;

    struct Seen {
        std::string name;
        std::optional<std::string> payload;
    };
    std::vector<Seen> turnEnded, other;
    auto token = observer.observe("com.brenwick.tactory.turn-ended",
                                  [&](const std::string& name, const std::optional<std::string>& payload) {
                                      turnEnded.push_back({name, payload});
                                  });
    auto otherToken = observer.observe("com.brenwick.tactory.other",
                                       [&](const std::string& name, const std::optional<std::string>& payload) {
                                           other.push_back({name, payload});
                                       });
    loop.runFor(50ms);  // the match rules reach the bus

    EXPECT_TRUE(poster.post("com.brenwick.tactory.turn-ended", std::nullopt));
    EXPECT_TRUE(poster.post("com.brenwick.tactory.other", std::string("{\"x\":1}")));
    EXPECT_TRUE(poster.post("com.brenwick.tactory.other", std::string("")));
    for (int i = 0; i < 100 && (turnEnded.empty() || other.size() < 2); ++i) loop.runFor(10ms);

    ASSERT_EQ(turnEnded.size(), 1u);
    EXPECT_EQ(turnEnded[0].name, "com.brenwick.tactory.turn-ended");
    EXPECT_FALSE(turnEnded[0].payload);
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other[0].payload.value_or("?"), "{\"x\":1}");
    EXPECT_EQ(other[1].payload.value_or("?"), "");  // an empty payload is not a missing one

    // Once the token is gone the observer hears nothing more.
    token.reset();
    EXPECT_TRUE(poster.post("com.brenwick.tactory.turn-ended", std::nullopt));
    loop.runFor(100ms);
    EXPECT_EQ(turnEnded.size(), 1u);
    EXPECT_FALSE(poster.post("bad\xff name", std::nullopt));
}
