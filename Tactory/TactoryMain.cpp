// The process entry of tactory: recognises the hidden agent start, forwards the commands that go to
// the app agent, and runs the others in this process, their results written to standard output and
// standard error.

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "AgentOnboarding.h"
#include "AppAgentConnection.h"
#include "AppAgentProtocol.h"
#include "AppAgentProxy.h"
#include "AppAgentRuntime.h"
#include "PermissionOnboardingApp.h"
#include "PlatformChoice.h"
#include "TactoryCLI.h"
#include "TactoryCommandRunner.h"
#include "TactoryCommandSink.h"
#include "TactoryMCPSession.h"
#include "TactoryVersion.h"
#include "SoftwareCursorOverlay.h"

namespace tactory {
namespace {

// The app agent: serves its socket until it ends, with the process's main loop on this thread.
[[noreturn]] void runAppAgent(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) throw TactoryCLIError("__tactory-app-agent requires a socket path");
    Platform& platform = processPlatform();
    AppAgentRuntimeOptions options;
    // The agent's own settings matter only for its turn-ended reset: every request runs under the
    // settings it carries.
    options.cursor = TactorySettings::fromProcessEnvironment().visualCursor;
    try {
        options.mainLoop = &platform.mainLoop();
        options.notifications = &platform.notifications();
        options.platform = &platform;
    } catch (const std::exception& error) {
        // Without a desktop the agent still answers, each request saying what is missing.
        std::fprintf(stderr, "tactory agent: %s\n", error.what());
    }
    // Our windows run on a GLib main loop, whatever desktop answers the questions: the agent's main
    // thread serves it too, and shows there the onboarding window a forwarded command asks for.
    std::unique_ptr<MainLoop> windowsLoop = makeWindowsMainLoop();
    options.windowsLoop = windowsLoop.get();
    windows::AgentOnboarding onboarding(platform, *windowsLoop);
    int status = runTactoryAppAgent(
        arguments[1],
        [&platform, &onboarding](const AppAgentIdentity& identity) {
            AppAgentHost host = defaultAppAgentHost(identity, platform);
            host.presentOnboarding = [&onboarding] { onboarding.present(); };
            return host;
        },
        options);
    std::fflush(nullptr);
    // Connection threads may still be inside a request: end here without running static
    // destructors under them.
    ::_exit(status);
}

// The bundle's reference pointer image, drawn in place of the procedural one when it ships.
void chooseSoftwareCursorImage() {
    if (auto bundle = tactoryMainBundlePath()) {
        setSoftwareCursorReferenceImagePath(*bundle + "/Contents/Resources/official-software-cursor-window-252.png");
    }
}

}  // namespace
}  // namespace tactory

int main(int argc, char** argv) {
    using namespace tactory;
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    FileDescriptorCommandSink sink(STDOUT_FILENO, STDERR_FILENO);
    chooseSoftwareCursorImage();
    if (!arguments.empty() && arguments.front() == tactoryAppAgentWord) {
        runTactoryCommandReportingErrors(sink, [&]() -> int { runAppAgent(arguments); });
        return sink.exitStatus();
    }
    // A command line that does not parse is reported here; one that does either goes to the app
    // agent, which reports the exit status, or runs in this process, on the desktop chosen here,
    // once for the process, and made when a command first uses it.
    Platform& platform = processPlatform();
    // The TACTORY_* settings of this process, read once here for every command.
    const TactorySettings settings = TactorySettings::fromProcessEnvironment();
    auto serveMCPSession = [&platform, &settings] { return serveTactoryMCPSession(platform, settings); };
    // The onboarding window; the process ends when the user finishes or closes it. A forwarded
    // command whose agent finds a permission missing opens it here too.
    auto launchPermissionOnboarding = [&platform] { windows::launchPermissionOnboarding(platform); };
    runTactoryCommandReportingErrors(sink, [&]() -> int {
        TactoryCLICommand command = parseTactoryCLI(arguments);
        if (MacOSAppAgentProxy::shouldProxy(command, platform, settings)) {
            return MacOSAppAgentProxy::runProxy(command, arguments, platform, settings, launchPermissionOnboarding);
        }
        runTactoryCommand(command, TactoryCommandHost{serveMCPSession, launchPermissionOnboarding, &platform, settings, {}},
                          sink);
        return sink.exitStatus();
    });
    return sink.exitStatus();
}
