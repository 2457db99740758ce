// The process entry of tactory: recognises the hidden agent start, parses the command line, runs
// the command in this process, prints results to standard output and errors to standard error.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "MCPServer.h"
#include "PermissionDiagnostics.h"
#include "TactoryCLI.h"
#include "TactoryCall.h"
#include "TactoryHelpText.h"
#include "TactoryTurnEnded.h"
#include "TactoryVersion.h"
#include "Platform.h"

namespace tactory {
namespace {

constexpr const char* appAgentWord = "__tactory-app-agent";

// Work that this build does not carry yet; reported as an error, never as a success.
class NotAvailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes all of `bytes` to a descriptor; false when the descriptor refuses them.
bool writeAll(int descriptor, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

void writeToStandardError(const std::string& text) { writeAll(STDERR_FILENO, text + "\n"); }

// Prints one line of command output. An output that cannot be written is an error of the command.
void printLine(const std::string& text) {
    std::fflush(stdout);
    if (!writeAll(STDOUT_FILENO, text + "\n")) {
        throw std::runtime_error(std::string("Unable to write to standard output: ") + std::strerror(errno));
    }
}

[[noreturn]] void launchPermissionOnboarding() {
    throw NotAvailableError("The permission onboarding window is not available in this build of Tactory yet.");
}

// Runs the command; returns the process's exit status.
int runCommand(const TactoryCLICommand& command) {
    using Kind = TactoryCLICommand::Kind;
    switch (command.kind) {
        case Kind::turnEnded:
            // The payload of a chaining host is accepted and not used.
            postTactoryTurnEndedNotification();
            printLine("turn-ended acknowledged");
            return 0;
        case Kind::help:
            printLine(tactoryHelpText(command.asHelp()->command));
            return 0;
        case Kind::version:
            printLine(resolvedTactoryVersion(tactoryMainBundlePath()));
            return 0;
        case Kind::mcp:
            return runTactoryMCPServer();
        case Kind::doctor: {
            PermissionDiagnostics diagnostics = PermissionDiagnostics::current();
            printLine(diagnostics.summary());
            // What the desktop session lacks, when it lacks something, and how to fix it.
            if (std::string problem = currentPlatform().setupProblem(); !problem.empty()) printLine(problem);
            if (!diagnostics.missingPermissions().empty()) launchPermissionOnboarding();
            return 0;
        }
        case Kind::listApps: {
            ComputerUseService service;
            printLine(service.listApps().primaryText().value_or(""));
            return 0;
        }
        case Kind::snapshot: {
            const auto& snapshot = *command.asSnapshot();
            ComputerUseService service;
            printLine(service.getAppState(snapshot.app, snapshot.textLimit, snapshot.treeLimits).primaryText().value_or(""));
            return 0;
        }
        case Kind::call: {
            // A desktop without a dock has no activation policy to change before the calls run.
            ComputerUseService service;
            TactoryCallOutput output = runTactoryCall(*command.asCall(), service);
            printLine(output.jsonText());
            return output.hasToolError ? 1 : 0;
        }
        case Kind::launchOnboarding: {
            PermissionDiagnostics diagnostics = PermissionDiagnostics::current();
            if (diagnostics.accessibilityGranted && diagnostics.screenRecordingGranted) return 0;
            launchPermissionOnboarding();
        }
    }
    return 0;
}

int run(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments.front() == appAgentWord) {
        if (arguments.size() != 2) throw TactoryCLIError("__tactory-app-agent requires a socket path");
        throw NotAvailableError("The app agent is not available in this build of Tactory yet.");
    }
    TactoryCLICommand command = parseTactoryCLI(arguments);
    // The app-agent proxy is not built yet, so no command is forwarded: every command runs in this
    // process. When it lands, shouldUseMacOSAppAgentProxy decides here, before the command runs.
    return runCommand(command);
}

}  // namespace
}  // namespace tactory

int main(int argc, char** argv) {
    using namespace tactory;
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        return run(arguments);
    } catch (const TactoryCLIError& error) {
        writeToStandardError(error.description());
    } catch (const ComputerUseError& error) {
        writeToStandardError(error.description());
    } catch (const std::exception& error) {
        writeToStandardError(error.what());
    } catch (...) {
        writeToStandardError("Unknown error");
    }
    return 1;
}
