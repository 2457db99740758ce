// The process entry of tactory: recognises the hidden agent start, then runs the command line in
// this process, its results written to standard output and standard error.

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "PermissionOnboardingApp.h"
#include "PlatformChoice.h"
#include "TactoryCLI.h"
#include "TactoryCommandRunner.h"
#include "TactoryCommandSink.h"
#include "TactoryMCPSession.h"

namespace tactory {
namespace {

constexpr const char* appAgentWord = "__tactory-app-agent";

// Work that this build does not carry; reported as an error, never as a success.
class NotAvailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void runAppAgent(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) throw TactoryCLIError("__tactory-app-agent requires a socket path");
    throw NotAvailableError("The app agent is not available in this build of Tactory yet.");
}

}  // namespace
}  // namespace tactory

int main(int argc, char** argv) {
    using namespace tactory;
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    FileDescriptorCommandSink sink(STDOUT_FILENO, STDERR_FILENO);
    if (!arguments.empty() && arguments.front() == appAgentWord) {
        runTactoryCommandReportingErrors(sink, [&]() -> int { runAppAgent(arguments); });
        return sink.exitStatus();
    }
    // No command is forwarded to an app agent: every command runs in this process, on the desktop
    // chosen here, once for the process, and made when a command first uses it.
    Platform& platform = processPlatform();
    auto serveMCPSession = [&platform] { return serveTactoryMCPSession(platform); };
    // The onboarding window; the process ends when the user finishes or closes it.
    auto launchPermissionOnboarding = [&platform] { windows::launchPermissionOnboarding(platform); };
    runTactoryCommandLine(arguments, TactoryCommandHost{serveMCPSession, launchPermissionOnboarding, &platform}, sink);
    return sink.exitStatus();
}
