// TactoryFixture: the window end-to-end tests drive through the fixture bridge. It runs on the
// session's display and bus, publishes its state to this user's fixture state file and removes the
// file when it ends.
//   tactory-fixture

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "DBusNotifications.h"
#include "FixtureApp.h"
#include "FixtureBridge.h"
#include "OutsideFile.h"

using namespace tactory;
using namespace tactory::fixtureapp;

namespace {

gboolean quitOnSignal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// The state file goes with the app, unless another instance has published since.
void removeOwnState() {
    FixtureBridge bridge;
    auto read = readOutsideFile(bridge.stateFilePath(), maxFixtureStateBytes, OutsideFileNamer::desktop, ::geteuid());
    if (!read.contents) return;
    try {
        if (decodedFixtureAppState(*read.contents).processIdentifier == ::getpid()) ::unlink(bridge.stateFilePath().c_str());
    } catch (const FixtureRecordError&) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The name by which the window is known (WM_CLASS) and so the app's name on the desktop.
    g_set_prgname(FixtureBridge::appName);
    g_set_application_name(FixtureBridge::appName);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "TactoryFixture: no display to open (set DISPLAY)\n");
        return 1;
    }
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        std::fprintf(stderr, "TactoryFixture: no session bus to take commands from: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    DBusNotifications notifications{std::string(address)};
    g_free(address);

    FixtureApp app;
    buildFixtureWindow(app);
    auto observation = notifications.observe(FixtureBridge::distributedNotificationName,
                                             [&app](const std::string&, const std::optional<std::string>& payload) {
                                                 applyFixturePayload(app, payload);
                                             });
    g_unix_signal_add(SIGTERM, quitOnSignal, nullptr);
    g_unix_signal_add(SIGINT, quitOnSignal, nullptr);
    gtk_main();
    observation.reset();
    removeOwnState();
    return 0;
}
