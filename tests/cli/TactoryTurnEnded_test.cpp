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
        if (postThrows) throw std::runtime_error("the bus went away");
        posted.emplace_back(name, payload);
        return postResult;
    }
    std::shared_ptr<void> observe(const std::string&, Observer) override { return nullptr; }
};

// A platform with notifications only; every other service is unavailable.
class NotificationsOnlyPlatform : public Platform {
public:
    explicit NotificationsOnlyPlatform(RecordingNotifications* notifications) : notifications_(notifications) {}
    std::string backendName() const override { return "test"; }
    Accessibility& accessibility() override { unavailable(); }
    WindowServer& windows() override { unavailable(); }
    InputEvents& input() override { unavailable(); }
    Workspace& workspace() override { unavailable(); }
    Notifications& notifications() override {
        if (!notifications_) unavailable();
        return *notifications_;
    }
    MainLoop& mainLoop() override { unavailable(); }
    PermissionStore& permissions() override { unavailable(); }
    Clock& clock() override { unavailable(); }

private:
    [[noreturn]] static void unavailable() { throw PlatformUnavailableError("no session bus"); }
    RecordingNotifications* notifications_;
};

class TactoryTurnEnded : public testing::Test {
protected:
    void TearDown() override { setCurrentPlatform(nullptr); }
};

TEST_F(TactoryTurnEnded, PostsTheNamedNotificationWithoutPayload) {
    RecordingNotifications notifications;
    setCurrentPlatform(std::make_unique<NotificationsOnlyPlatform>(&notifications));
    postTactoryTurnEndedNotification();
    ASSERT_EQ(notifications.posted.size(), 1u);
    EXPECT_EQ(notifications.posted[0].first, "com.brenwick.tactory.turn-ended");
    EXPECT_EQ(notifications.posted[0].second, std::nullopt);
}

TEST_F(TactoryTurnEnded, NeverFailsWhenNothingCanReceiveIt) {
    RecordingNotifications refusing;
    refusing.postResult = false;
    setCurrentPlatform(std::make_unique<NotificationsOnlyPlatform>(&refusing));
    EXPECT_NO_THROW(postTactoryTurnEndedNotification());

    RecordingNotifications throwing;
    throwing.postThrows = true;
    setCurrentPlatform(std::make_unique<NotificationsOnlyPlatform>(&throwing));
    EXPECT_NO_THROW(postTactoryTurnEndedNotification());

    setCurrentPlatform(std::make_unique<NotificationsOnlyPlatform>(nullptr));
    EXPECT_NO_THROW(postTactoryTurnEndedNotification());
}

}  // namespace
}  // namespace tactory
