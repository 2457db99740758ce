#include "TactoryCommandRunner.h"

#include <exception>
#include <stdexcept>

#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "PermissionDiagnostics.h"
#include "Platform.h"
#include "TactoryCall.h"
#include "TactoryHelpDirections.h"
#include "TactoryHelpText.h"
#include "TactoryTurnEnded.h"
#include "TactoryVersion.h"

namespace tactory {
namespace {

Platform& desktop(const TactoryCommandHost& host) {
    if (!host.platform) throw std::runtime_error("No desktop can be reached here.");
    return *host.platform;
}

void launchOnboarding(const TactoryCommandHost& host) {
    if (!host.launchPermissionOnboarding) throw std::runtime_error("The permission onboarding window cannot be shown here.");
    host.launchPermissionOnboarding();
}

std::unique_ptr<ComputerUseService> makeService(const TactoryCommandHost& host) {
    return host.makeService ? host.makeService() : std::make_unique<ComputerUseService>(desktop(host), host.settings);
}

// Runs the command; returns its exit status.
int runParsedCommand(const TactoryCLICommand& command, const TactoryCommandHost& host, TactoryCommandSink& sink) {
    using Kind = TactoryCLICommand::Kind;
    switch (command.kind) {
        case Kind::turnEnded:
            // The payload of a chaining host is accepted and not used.
            postTactoryTurnEndedNotification(desktop(host));
            sink.printLine("turn-ended acknowledged");
            return 0;
        case Kind::help:
            if (!command.asHelp()->command) {
                sink.printLine(tactoryHelpText() + "\n\n" + tactoryHelpDirections());
            } else {
                sink.printLine(tactoryHelpText(command.asHelp()->command));
            }
            return 0;
        case Kind::version:
            sink.printLine(resolvedTactoryVersion(tactoryMainBundlePath()));
            return 0;
        case Kind::mcp:
            if (!host.serveMCPSession) throw std::runtime_error("An MCP session cannot be served here.");
            if (host.serveMCPSession() == StdioMCPServer::RunEnd::outputClosed) {
                sink.printErrorLine("tactory: standard output was closed; the MCP session ends");
                return 1;
            }
            return 0;
        case Kind::doctor: {
            PermissionDiagnostics diagnostics = PermissionDiagnostics::current(desktop(host));
            sink.printLine(diagnostics.summary());
            // The summary is the whole standard output; why a permission is missing, and how to
            // fix it, goes to standard error.
            for (auto kind : diagnostics.missingPermissions()) {
                std::string reason = PermissionDiagnostics::missingReason(desktop(host), kind);
                if (!reason.empty()) sink.printErrorLine(std::string(rawValue(kind)) + " is missing: " + reason);
            }
            if (std::string grants = desktop(host).desktopGrants(); !grants.empty()) sink.printErrorLine(grants);
            if (!diagnostics.missingPermissions().empty()) launchOnboarding(host);
            return 0;
        }
        case Kind::listApps: {
            auto service = makeService(host);
            sink.printLine(service->listApps().primaryText().value_or(""));
            return 0;
        }
        case Kind::snapshot: {
            const auto& snapshot = *command.asSnapshot();
            auto service = makeService(host);
            sink.printLine(service->getAppStateText({snapshot.app, snapshot.textLimit, snapshot.treeLimits}));
            return 0;
        }
        case Kind::call: {
            // A desktop without a dock has no activation policy to change before the calls run.
            auto service = makeService(host);
            TactoryCallOutput output = runTactoryCall(*command.asCall(), *service);
            sink.printLine(output.jsonText());
            return output.hasToolError ? 1 : 0;
        }
        case Kind::launchOnboarding: {
            PermissionDiagnostics diagnostics = PermissionDiagnostics::current(desktop(host));
            if (diagnostics.accessibilityGranted && diagnostics.screenRecordingGranted) return 0;
            launchOnboarding(host);
            return 0;
        }
    }
    return 0;
}

}  // namespace

// The error must not be null, because rethrowing an empty exception_ptr is undefined.
// ComputerUseError derives from std::exception, so its handler has to come before the general one.
std::string tactoryErrorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TactoryCLIError& cliError) {
        return cliError.description();
    } catch (const ComputerUseError& computerUseError) {
        return computerUseError.description();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "Unknown error";
    }
}

void runTactoryCommandReportingErrors(TactoryCommandSink& sink, const std::function<int()>& work) {
    try {
        sink.setExitStatus(work());
        return;
    } catch (...) {
        // Building the description allocates strings and can throw again; the inner try keeps that
        // from escaping, so status 1 is set either way.
        try {
            sink.printErrorLine(tactoryErrorDescription(std::current_exception()));
        } catch (...) {
            // Out of memory for the description: the exit status still tells.
        }
    }
    sink.setExitStatus(1);
}

void runTactoryCommand(const TactoryCLICommand& command, const TactoryCommandHost& host, TactoryCommandSink& sink) {
    runTactoryCommandReportingErrors(sink, [&] { return runParsedCommand(command, host, sink); });
}

void runTactoryCommandLine(const std::vector<std::string>& arguments, const TactoryCommandHost& host,
                           TactoryCommandSink& sink) {
    // Parsing happens inside the closure so that its errors reach the same handler as those of the
    // command.
    runTactoryCommandReportingErrors(sink, [&] { return runParsedCommand(parseTactoryCLI(arguments), host, sink); });
}

}  // namespace tactory
