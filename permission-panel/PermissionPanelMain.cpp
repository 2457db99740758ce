// The entry of corvane-cu-permission-panel: a small program a host app starts to guide the user
// through the host's own permissions, either with the onboarding window or with the panel docked
// under the settings app. It reads the host's status file and the permission databases, watches
// the host's process and ends when the host is gone.

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AccessoryPanel.h"
#include "OnboardingWindow.h"
#include "PanelOptions.h"
#include "ParentWatch.h"

namespace corvane {
namespace {

constexpr guint parentWatchIntervalMilliseconds = 500;

struct PanelAppDelegate {
    Options options;
    std::unique_ptr<OnboardingController> onboarding;
    std::unique_ptr<AccessoryPanelController> accessory;
    std::unique_ptr<ParentWatch> parentWatch;
    guint parentTimer = 0;
};

gboolean onParentTick(gpointer data) {
    auto* delegate = static_cast<PanelAppDelegate*>(data);
    if (delegate->parentWatch->parentHasEnded()) {
        delegate->parentTimer = 0;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void startParentWatch(PanelAppDelegate& delegate) {
    if (delegate.parentTimer) g_source_remove(delegate.parentTimer);
    delegate.parentWatch = std::make_unique<ParentWatch>(*delegate.options.parentPid);
    delegate.parentTimer = g_timeout_add(parentWatchIntervalMilliseconds, onParentTick, &delegate);
}

bool pathExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    using namespace corvane;
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto options = parsePanelOptions(arguments, pathExists);
    if (!options) {
        std::fputs(panelUsageText, stderr);
        return usageExitStatus;
    }
    // Our windows are X11 windows: the settings window is found in the X window list.
    gdk_set_allowed_backends("x11");
    int gtkArgc = 1;
    char* gtkArgvStorage[] = {argv[0], nullptr};
    char** gtkArgv = gtkArgvStorage;
    if (!gtk_init_check(&gtkArgc, &gtkArgv)) {
        std::fputs("corvane-cu-permission-panel: cannot open the X display (is DISPLAY set?)\n", stderr);
        return 1;
    }
    if (options->iconPath) gtk_window_set_default_icon_from_file(options->iconPath->c_str(), nullptr);

    PanelAppDelegate delegate;
    delegate.options = *options;
    if (delegate.options.parentPid) startParentWatch(delegate);
    if (delegate.options.mode == "onboarding") {
        // Closing the onboarding window ends the program, even while the panel shows.
        delegate.onboarding = std::make_unique<OnboardingController>(delegate.options, [] { gtk_main_quit(); });
    } else {
        delegate.accessory = std::make_unique<AccessoryPanelController>(delegate.options, [] { gtk_main_quit(); });
        delegate.accessory->show();
    }
    gtk_main();
    if (delegate.parentTimer) g_source_remove(delegate.parentTimer);
    delegate.onboarding.reset();
    delegate.accessory.reset();
    return 0;
}
