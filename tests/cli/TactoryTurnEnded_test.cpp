/*
 * Posts the turn-ended notification through stub platforms and checks its name, its missing
 * payload and that no failure reaches the caller. The platform stub offers notifications at most,
 * so touching another service raises PlatformUnavailableError. Three failures are played through:
 * a refused post, a post that throws and a platform without notifications.
 */
#include "TactoryTurnEnded.h"

#include <gtest/gtest.h>

#include "Platform.h"

namespace tactory {
namespace {

// Records what is posted; answers `postResult`, or throws when `postThrows`.
class RecordingNotifications : public Notifications {
public:
    std::vector<std::pair<std::string, std::optional<std::string>>> posted;
    bool postResult = true;
    bool postThrows = false;

    bool post(const std::string& name, const std::optional<std::string>& payload) override {
        // Throwing comes before recording, so a post that throws leaves no entry, while a refused
        // one is still recorded and then answered with false.
        if (postThrows) throw std::runtime_error("the bus went away");
        posted.emplace_back(name, payload);
        return postResult;
    }
    std::shared_ptr<void> observe(const std::string&, Observer) override { return nullptr; }
};

// A platform with notifications only; every other service is unavailable.
class NotificationsOnlyPlatform : public Platform {
public:
    // The pointer is borrowed and must outlive the platform; null stands for a platform without a
    // notification service.
    explicit NotificationsOnlyPlatform(RecordingNotifications* notifications) : notifications_(notifications) {}
    std::string backendName() const override { return "test"; }
    Accessibility& accessibility() override { unavailable(); }
    WindowServer& windows() override { unavailable(); }
    InputEvents& input() override { unavailable(); }
    Workspace& workspace() override { unavailable(); }
    Notifications& notifications() override {
        // The check runs at access, not in the constructor, so the error arises inside the
        // function under test.
        if (!notifications_) unavailable();
        return *notifications_;
    }
    MainLoop& mainLoop() override { unavailable(); }
    PermissionStore& permissions() override { unavailable(); }
    Clock& clock() override { unavailable(); }

private:
    // Being noreturn, it lets the overrides that return references end without a return statement.
    [[noreturn]] static void unavailable() { throw PlatformUnavailableError("no session bus"); }
    RecordingNotifications* notifications_;
};

TEST(TactoryTurnEnded, PostsTheNamedNotificationWithoutPayload) {
    RecordingNotifications notifications;
    NotificationsOnlyPlatform platform(&notifications);
    postTactoryTurnEndedNotification(platform);
    // Asserted rather than expected, because the next lines index the first entry; it also rules
    // out a second post.
    ASSERT_EQ(notifications.posted.size(), 1u);
    EXPECT_EQ(notifications.posted[0].first, "com.brenwick.tactory.turn-ended");
    EXPECT_EQ(notifications.posted[0].second, std::nullopt);
}

TEST(TactoryTurnEnded, NeverFailsWhenNothingCanReceiveIt) {
    RecordingNotifications refusing;
    refusing.postResult = false;
    NotificationsOnlyPlatform refusingPlatform(&refusing);
    EXPECT_NO_THROW(postTactoryTurnEndedNotification(refusingPlatform));

    RecordingNotifications throwing;
    throwing.postThrows = true;
    NotificationsOnlyPlatform throwingPlatform(&throwing);
    EXPECT_NO_THROW(postTactoryTurnEndedNotification(throwingPlatform));

    NotificationsOnlyPlatform withoutBus(nullptr);
    EXPECT_NO_THROW(postTactoryTurnEndedNotification(withoutBus));
}

}  // namespace
}  // namespace tactory
