/*
 * These tests post named notifications over a D-Bus session bus and check what observers receive.
 * They go from no bus at all, through delivery between two objects on the user's bus, to a private
 * bus that is stopped and started again under a living poster. Received notifications are handed
 * over while the GLib main loop runs, so the tests must turn that loop before looking at results.
 * Tests that need a bus or the dbus-daemon program skip themselves when it is not there.
 */
#include "DBusNotifications.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "GLibMainLoop.h"
#include "LinuxSession.h"

using namespace tactory;
using namespace std::chrono_literals;

TEST(DBusNotifications, WithoutASessionBusPostsGoNowhere) {
    DBusNotifications notifications(std::nullopt);
    EXPECT_FALSE(notifications.post("com.brenwick.tactory.turn-ended", std::nullopt));
    // Observing still returns a token without a bus, so a caller can hold one without checking for
    // a bus first.
    auto token = notifications.observe("com.brenwick.tactory.turn-ended", [](auto&, auto&) {});
    EXPECT_TRUE(token);
    DBusNotifications unreachable(std::string("unix:path=/nonexistent/bus"));
    EXPECT_FALSE(unreachable.post("name", std::nullopt));
}

TEST(DBusNotifications, ObserversReceiveTheirNameWithItsPayloadOnTheMainLoop) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) GTEST_SKIP() << "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    // An address in the environment does not prove that a bus answers there, so a reported problem
    // also skips the test.
    if (std::string problem = LinuxSession::discover().sessionBusProblem(); !problem.empty()) GTEST_SKIP() << problem;
    DBusNotifications poster(std::string{address});
    DBusNotifications observer(std::string{address});
    GLibMainLoop loop;

    struct Seen {
        std::string name;
        std::optional<std::string> payload;
    };
    // The callbacks write to these vectors by reference, so the vectors are declared before the
    // tokens and outlive them.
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
    // Delivery is asynchronous: the loop turns in 10 ms steps for about a second at most and stops
    // as soon as all three posts have arrived.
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
    // The wait gives an unwanted delivery time to show up; without it the size check would pass
    // even if the observer were still subscribed.
    loop.runFor(100ms);
    EXPECT_EQ(turnEnded.size(), 1u);
    // The byte 0xff is never valid UTF-8, which D-Bus requires of its strings, so the post is
    // refused.
    EXPECT_FALSE(poster.post("bad\xff name", std::nullopt));
}

// A session bus of the test's own, started as a child process on a socket path and stopped by pid.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::string& socket) {
        // The shell's exec and --nofork keep the daemon in the forked process itself, so pid_ is
        // the daemon's own and the signal in the destructor reaches it.
        std::string command =
            "exec dbus-daemon --session --nofork --nopidfile --address=unix:path=" + socket + " --print-address=1";
        int output[2];
        if (::pipe(output) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(output[1], 1);
            ::close(output[0]);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(output[1]);
        char buffer[512];
        // This blocks until the daemon prints its address. The parent's copy of the write end is
        // closed first, so a child that dies gives end of file instead of a hang, and address
        // stays empty.
        ssize_t count = ::read(output[0], buffer, sizeof buffer - 1);
        ::close(output[0]);
        if (count > 0) address = std::string(buffer, static_cast<size_t>(count));
        while (!address.empty() && address.back() == '\n') address.pop_back();
    }
    ~PrivateSessionBus() {
        // pid_ is -1 when the pipe or the fork failed, and kill with -1 would signal every process
        // the user may signal. Waiting for the child means the daemon is gone when the destructor
        // returns.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string address;

private:
    pid_t pid_ = -1;
};

TEST(DBusNotifications, PostsReachASessionBusThatRestartedAtTheSameSocket) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    std::string directory = ::testing::TempDir() + "tactory-bus-" + std::to_string(::getpid());
    ::mkdir(directory.c_str(), 0700);
    std::string socket = directory + "/bus";
    // The poster lives outside the inner block so that it outlasts the first bus, whose destructor
    // runs at the closing brace.
    std::optional<DBusNotifications> poster;
    {
        PrivateSessionBus first(socket);
        ASSERT_FALSE(first.address.empty());
        poster.emplace(first.address);  // the address names the first bus's guid
        EXPECT_TRUE(poster->post("com.brenwick.tactory.turn-ended", std::nullopt));
    }
    ::unlink(socket.c_str());
    // No bus: the post fails at once; the bus comes back on the same socket with another guid.
    EXPECT_FALSE(poster->post("com.brenwick.tactory.turn-ended", std::nullopt));
    PrivateSessionBus second(socket);
    ASSERT_FALSE(second.address.empty());
    bool posted = false;
    // The same poster has to recover by itself, with no new object made. It gets up to 30 tries
    // 100 ms apart, about three seconds.
    for (int i = 0; i < 30 && !posted; ++i) {
        posted = poster->post("com.brenwick.tactory.turn-ended", std::nullopt);
        if (!posted) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(posted);
    poster.reset();
    ::unlink(socket.c_str());
    ::rmdir(directory.c_str());
}
