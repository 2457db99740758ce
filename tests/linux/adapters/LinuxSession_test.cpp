/*
 * Checks how a LinuxSession words what a desktop lacks, and how discovery fills a session in. The
 * first two tests build sessions by hand and search the returned texts for fragments, so the
 * wording around those fragments may change. The last two call LinuxSession::discover() after
 * altering environment variables. They keep the old values and put them back before judging the
 * result, since the environment belongs to the whole process and later tests read it too.
 */
#include "LinuxSession.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace tactory;

TEST(LinuxSession, ProblemNamesEachMissingPartAndHowToFixIt) {
    struct Case {
        const char* name;
        LinuxSession session;
        std::vector<const char*> mentions;
        // Guards against blaming a part that is present: with only the display gone, the text must
        // not speak of D-Bus.
        std::vector<const char*> absent;
    };
    LinuxSession complete;
    complete.display = ":5";
    complete.sessionBusAddress = "unix:path=/run/bus";
    complete.accessibilityBusAddress = "unix:path=/run/a11y";
    LinuxSession noDisplay = complete;
    noDisplay.display.reset();
    LinuxSession deadDisplay = complete;
    // The name stays set and only the error is added, so the expected text quotes ":5" and says it
    // cannot be opened, not that DISPLAY is unset.
    deadDisplay.displayError = "the X server does not accept connections";
    LinuxSession noBus = complete;
    noBus.sessionBusAddress.reset();
    noBus.accessibilityBusAddress.reset();
    // A session as constructed, with no field filled in, must yield one text that covers the
    // display and both buses.
    LinuxSession nothing;

    const Case cases[] = {
        {"complete", complete, {}, {"DISPLAY", "D-Bus", "accessibility"}},
        {"no display", noDisplay, {"DISPLAY is not set"}, {"D-Bus", "accessibility bus"}},
        {"dead display", deadDisplay, {"\":5\"", "cannot be opened", "XAUTHORITY"}, {"D-Bus"}},
        {"no buses", noBus, {"DBUS_SESSION_BUS_ADDRESS is not set", "No accessibility bus", "toolkit-accessibility true"},
         {"DISPLAY"}},
        {"nothing", nothing, {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "at-spi2-core"}, {}},
    };
    for (const Case& c : cases) {
        std::string problem = c.session.problem();
        // An empty string is how problem() reports that nothing is missing, so a row without
        // fragments demands exactly that, not just some text.
        if (c.mentions.empty()) {
            EXPECT_EQ(problem, "") << c.name;
        }
        for (const char* text : c.mentions) EXPECT_NE(problem.find(text), std::string::npos) << c.name << ": " << problem;
        for (const char* text : c.absent) EXPECT_EQ(problem.find(text), std::string::npos) << c.name << ": " << problem;
    }
}

// On a Wayland session the problem and doctor's text follow the compositor's family: sway with its
// socket needs no X display; GNOME and KDE say that only XWayland's apps are reached, and how.
TEST(LinuxSession, AWaylandSessionIsDescribedByItsCompositorsFamily) {
    struct Case {
        const char* name;
        // nullopt leaves session.wayland unset, which stands for a plain X11 session.
        std::optional<WaylandFamily> family;
        bool swaySocket;
        bool display;
        std::vector<const char*> problemMentions;  // empty: no problem
        // Empty means the summary itself must be empty, which is expected of the X11 row alone.
        std::vector<const char*> summaryMentions;
    };
    const Case cases[] = {
        {"sway with its socket", WaylandFamily::wlroots, true, false, {}, {"wlroots", "Nothing needs granting", "covered"}},
        {"sway with XWayland too", WaylandFamily::wlroots, true, true, {}, {"Nothing needs granting"}},
        {"wlroots without its socket", WaylandFamily::wlroots, false, false, {"SWAYSOCK"}, {"Missing: sway's IPC socket"}},
        {"GNOME without XWayland", WaylandFamily::gnome, false, false, {"GNOME", "XWayland", "DISPLAY"}, {"GNOME", "Missing"}},
        {"KDE with XWayland", WaylandFamily::kde, false, true, {}, {"KDE", "XWayland"}},
        {"unknown compositor", WaylandFamily::other, false, false, {"an unknown compositor"}, {"Missing"}},
        {"X11 only", std::nullopt, false, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinuxSession session;
        // Both buses are filled in for every row, so a problem can only come from the display or
        // the compositor.
        session.sessionBusAddress = "unix:path=/run/bus";
        session.accessibilityBusAddress = "unix:path=/run/a11y";
        if (c.display) session.display = ":0";
        if (c.family) {
            WaylandSession wayland;
            wayland.display = "wayland-0";
            wayland.socketPath = "/run/user/1000/wayland-0";
            wayland.family = *c.family;
            if (c.swaySocket) wayland.swaySocket = "/run/user/1000/sway-ipc.1000.5.sock";
            session.wayland = wayland;
        }
        // The sway socket decides this, not DISPLAY: the row with both still expects true, while
        // the GNOME and KDE rows expect false.
        EXPECT_EQ(session.usesWaylandWindowSystem(), c.swaySocket);
        std::string problem = session.problem();
        if (c.problemMentions.empty()) {
            EXPECT_EQ(problem, "");
        }
        for (const char* text : c.problemMentions) EXPECT_NE(problem.find(text), std::string::npos) << problem;
        std::string summary = session.waylandSummary();
        if (c.summaryMentions.empty()) {
            EXPECT_EQ(summary, "");
        }
        for (const char* text : c.summaryMentions) EXPECT_NE(summary.find(text), std::string::npos) << summary;
    }
}

TEST(LinuxSession, DiscoveryPrefersTheAccessibilityBusNamedInTheEnvironment) {
    const char* saved = std::getenv("AT_SPI_BUS_ADDRESS");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("AT_SPI_BUS_ADDRESS", "unix:path=/tmp/tactory-test-a11y", 1);
    LinuxSession session = LinuxSession::discover();
    // An unset variable is removed again, not set to "", because the two states differ for whoever
    // reads the environment next.
    if (old) setenv("AT_SPI_BUS_ADDRESS", old->c_str(), 1);
    else unsetenv("AT_SPI_BUS_ADDRESS");
    EXPECT_EQ(session.accessibilityBusAddress.value_or(""), "unix:path=/tmp/tactory-test-a11y");
    EXPECT_EQ(session.accessibilityBusSource, "AT_SPI_BUS_ADDRESS");
    // An address is enough for this check: the test opens no socket at that path and still expects
    // no problem.
    EXPECT_EQ(session.accessibilityBusProblem(), "");
}

// A host that passes no bus address still reaches the session bus at the per-user runtime path.
TEST(LinuxSession, DiscoveryFindsTheSessionBusAtTheRuntimeDirectory) {
    // mkdtemp replaces the X's in place, so this must be a writable array, and the name can be
    // copied only after the call.
    char pattern[] = "/tmp/tactory-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string directory = pattern, socketPath = directory + "/bus";
    // The socket is bound but never put into the listening state, so its file exists while a
    // connection to it is refused.
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is short enough for sun_path: 27 characters of directory plus 4 for "/bus" make 31,
    // and Linux gives 108 bytes.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Only the runtime directory is passed: no bus address (the live suites run this with one set).
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    // Both values are saved before either is changed; nullopt records a variable that was not set.
    for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("XDG_RUNTIME_DIR", directory.c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    LinuxSession session = LinuxSession::discover();
    for (const auto& [name, value] : saved) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    close(listener);
    // Closing a bound socket leaves its file behind, and rmdir refuses a directory that still
    // holds one, so the unlink comes first.
    unlink(socketPath.c_str());
    rmdir(directory.c_str());

    // The address carries the "unix:path=" prefix while the source is the bare path, and it is the
    // source that the problem text quotes.
    EXPECT_EQ(session.sessionBusAddress.value_or(""), "unix:path=" + socketPath);
    EXPECT_EQ(session.sessionBusSource, socketPath);
    // Nothing answers on that socket: the problem says so, naming where the address came from.
    EXPECT_NE(session.sessionBusProblem().find("named by " + socketPath + " cannot be reached"), std::string::npos)
        << session.sessionBusProblem();
}
