// Finding a bus again after it went away: the address without its stale guid, and the pacing of
// the looks at the socket.

#include "BusReconnection.h"

#include <gtest/gtest.h>

namespace tactory {
namespace {

TEST(BusReconnection, TheGUIDIsDroppedFromEveryAddress) {
    struct Case {
        const char* address;
        const char* expected;
    };
    const Case cases[] = {
        {"unix:path=/run/user/0/bus,guid=ab12", "unix:path=/run/user/0/bus"},
        {"unix:guid=ab12,path=/tmp/b", "unix:path=/tmp/b"},
        {"unix:path=/tmp/a,guid=1;tcp:host=localhost,port=4,guid=2", "unix:path=/tmp/a;tcp:host=localhost,port=4"},
        {"unix:abstract=/tmp/dbus-x", "unix:abstract=/tmp/dbus-x"},
        {"unix:guid=ab12", "unix:"},
        {"", ""},
        {"no colon,guid=1", "no colon,guid=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(busAddressWithoutGUID(c.address), c.expected) << c.address;
}

TEST(BusReconnection, TheSocketIsLookedAtOncePerInterval) {
    BusCheckPacer pacer(std::chrono::milliseconds(250));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(pacer.due(start));
    EXPECT_FALSE(pacer.due(start + std::chrono::milliseconds(100)));
    EXPECT_TRUE(pacer.due(start + std::chrono::milliseconds(260)));
    EXPECT_FALSE(pacer.due(start + std::chrono::milliseconds(300)));
}

TEST(BusReconnection, AConnectionThatNeverWasIsLost) { EXPECT_TRUE(busConnectionLost(nullptr)); }

}  // namespace
}  // namespace tactory
