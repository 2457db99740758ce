/*
 * Checks how a Wayland session and its compositor family are recognised from the environment,
 * sockets, directory entries and bus names. Detection reaches the system through a set of probe
 * functions, so a plain struct of maps and sets can play the machine. One table runs many such
 * machines through it and compares the family, the clue that decided it and the sway socket.
 */
#include "WaylandSessionDetection.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tactory {
namespace {

struct Machine {
    std::map<std::string, std::string> environment;
    std::set<std::string> sockets;
    std::vector<std::string> runtimeEntries;
    std::set<std::string> busNames;

    // The probes capture this machine by pointer and read its fields at the time of the call, so
    // the machine must outlive them. A temporary will do while detection runs within the same full
    // expression, as at the end of the table test.
    WaylandProbes probes() const {
        WaylandProbes probes;
        probes.environment = [this](const std::string& name) -> std::optional<std::string> {
            auto found = environment.find(name);
            if (found == environment.end()) return std::nullopt;
            return found->second;
        };
        probes.isSocket = [this](const std::string& path) { return sockets.count(path) > 0; };
        // One directory has entries; a lookup anywhere else gets an empty list.
        probes.entries = [this](const std::string& directory) {
            return directory == "/run/user/1000" ? runtimeEntries : std::vector<std::string>{};
        };
        probes.busNameOwned = [this](const std::string& name) { return busNames.count(name) > 0; };
        // The user id decides which sway sockets count: sway-ipc.1000.42.sock belongs to this
        // user, sway-ipc.1001.42.sock does not.
        probes.uid = 1000;
        return probes;
    }
};

TEST(WaylandSessionDetection, FindsTheDisplayAndTheCompositorFamily) {
    const std::string run = "/run/user/1000";
    struct Case {
        const char* name;
        Machine machine;
        std::optional<WaylandFamily> family;  // absent: no Wayland session
        std::string source;
        std::string swaySocket;
    };
    const std::string waylandSocket = run + "/wayland-1";
    // Starts from a working session with wayland-1 as a live socket in the runtime directory, so a
    // case has to name just what differs from that.
    auto machine = [&](std::map<std::string, std::string> extra, std::set<std::string> sockets = {},
                       std::vector<std::string> entries = {}, std::set<std::string> names = {}) {
        Machine m;
        m.environment = {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", run}};
        // Assignment lets a case replace a default as well as add to it, which is how the empty
        // WAYLAND_DISPLAY comes about.
        for (auto& [k, v] : extra) m.environment[k] = v;
        m.sockets = {waylandSocket};
        m.sockets.insert(sockets.begin(), sockets.end());
        m.runtimeEntries = std::move(entries);
        m.busNames = std::move(names);
        return m;
    };
    Machine noDisplay = machine({});
    noDisplay.environment.erase("WAYLAND_DISPLAY");
    Machine emptyDisplay = machine({{"WAYLAND_DISPLAY", ""}});
    Machine deadSocket = machine({});
    // The variables still name a display, but no socket answers to it, so there must be no
    // session.
    deadSocket.sockets.clear();
    Machine noRuntime = machine({});
    noRuntime.environment.erase("XDG_RUNTIME_DIR");
    Machine absolute = machine({{"WAYLAND_DISPLAY", "/tmp/w/wayland-9"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
                               {"/tmp/w/wayland-9"});
    // The table also fixes which clue wins. A live SWAYSOCK beats a desktop name of GNOME, while a
    // stale one gives way to it. An unknown desktop such as X-Cinnamon leaves the decision to the
    // bus name. Without a clue the session still exists, with family other and an empty source.
    const Case cases[] = {
        {"no WAYLAND_DISPLAY", noDisplay, std::nullopt, "", ""},
        {"empty WAYLAND_DISPLAY", emptyDisplay, std::nullopt, "", ""},
        {"display socket missing", deadSocket, std::nullopt, "", ""},
        {"relative display, no runtime dir", noRuntime, std::nullopt, "", ""},
        {"absolute display path", absolute, WaylandFamily::kde, "XDG_CURRENT_DESKTOP", ""},
        {"SWAYSOCK", machine({{"SWAYSOCK", "/tmp/s.sock"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, {"/tmp/s.sock"}),
         WaylandFamily::wlroots, "SWAYSOCK", "/tmp/s.sock"},
        {"stale SWAYSOCK, desktop named", machine({{"SWAYSOCK", "/tmp/gone.sock"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}),
         WaylandFamily::gnome, "XDG_CURRENT_DESKTOP", ""},
        {"GNOME in a list", machine({{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}), WaylandFamily::gnome,
         "XDG_CURRENT_DESKTOP", ""},
        {"KDE lowercase", machine({{"XDG_CURRENT_DESKTOP", "kde"}}), WaylandFamily::kde, "XDG_CURRENT_DESKTOP", ""},
        {"sway named, socket found in the runtime dir",
         machine({{"XDG_CURRENT_DESKTOP", "sway"}}, {run + "/sway-ipc.1000.42.sock"},
                 {"bus", "sway-ipc.1000.42.sock", "wayland-1"}),
         WaylandFamily::wlroots, "XDG_CURRENT_DESKTOP", run + "/sway-ipc.1000.42.sock"},
        {"sway socket of another user is not taken",
         machine({}, {run + "/sway-ipc.1001.42.sock"}, {"sway-ipc.1001.42.sock"}), WaylandFamily::other, "", ""},
        {"sway socket alone", machine({}, {run + "/sway-ipc.1000.7.sock"}, {"sway-ipc.1000.7.sock"}),
         WaylandFamily::wlroots, run + "/sway-ipc.1000.7.sock", run + "/sway-ipc.1000.7.sock"},
        {"mutter on the bus", machine({}, {}, {}, {"org.gnome.Mutter.DisplayConfig"}), WaylandFamily::gnome,
         "org.gnome.Mutter.DisplayConfig", ""},
        {"KWin on the bus", machine({{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, {}, {}, {"org.kde.KWin"}),
         WaylandFamily::kde, "org.kde.KWin", ""},
        {"nothing says", machine({}), WaylandFamily::other, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = detectWaylandSession(c.machine.probes());
        // This has to be an ASSERT: session and family are both dereferenced below, and after it
        // they are known to be present or absent together.
        ASSERT_EQ(session.has_value(), c.family.has_value());
        if (!session) continue;
        EXPECT_EQ(session->family, *c.family);
        EXPECT_EQ(session->familySource, c.source);
        EXPECT_EQ(session->swaySocket.value_or(""), c.swaySocket);
    }
    auto session = detectWaylandSession(absolute.probes());
    ASSERT_TRUE(session);
    // A display name that is an absolute path is used as it stands; a relative one, as in the next
    // line, is joined to the runtime directory.
    EXPECT_EQ(session->socketPath, "/tmp/w/wayland-9");
    EXPECT_EQ(detectWaylandSession(machine({}).probes())->socketPath, waylandSocket);
}

// None of the probes is assigned here, so detection has to cope with the defaults and report no
// session.
TEST(WaylandSessionDetection, EmptyProbesFindNothing) {
    EXPECT_FALSE(detectWaylandSession(WaylandProbes{}).has_value());
}

}  // namespace
}  // namespace tactory
