#include "AppAgentProxy.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "AppAgentClient.h"
#include "AppAgentIdentity.h"
#include "AppAgentLaunch.h"
#include "AppAgentProtocol.h"
#include "AppAgentProxyDecision.h"
#include "AppAgentSocketDirectory.h"
#include "AppAgentSocketName.h"
#include "Bundle.h"
#include "BundleLocation.h"
#include "ComputerUseError.h"
#include "DescriptorWrite.h"
#include "MCPServer.h"
#include "MCPTransport.h"
#include "TactoryCall.h"
#include "TextUtilities.h"

namespace tactory::MacOSAppAgentProxy {
namespace {

// Both signs are needed: a path ending in .app, and a bundle identifier that is recognised. The
// path is standardized first so that its spelling does not decide the suffix test.
bool isRunningFromTactoryAppBundle(const MainBundle& bundle) {
    std::string path = PermissionSupport::standardizedPath(bundle.path);
    return path.ends_with(".app") && PermissionSupport::isTactoryBundleIdentifier(bundle.bundleIdentifier());
}

std::unique_ptr<AppAgentSocketClient> connectOrLaunch(const std::string& socketPath, Platform& platform) {
    auto bundle = PermissionSupport::currentAppBundleURL(platform.workspace());
    if (!bundle) throw ComputerUseError::message(platform.texts().agentBundleNotFound());
    if (socketPath.size() > tactoryAppAgentSocketPathLimit) {
        throw ComputerUseError::message("Socket path is too long: " + socketPath);
    }
    std::string executable = appAgentExecutableURL(*bundle).value_or("");
    return connectOrLaunchAgent(socketPath, *bundle, [&](const std::string& path) {
        if (executable.empty()) throw ComputerUseError::message("Unable to find the executable of " + *bundle);
        launchDetachedAppAgent(executable, path, tactoryAppAgentLogPath(path));
    });
}

// The agent's reply to one line; an error when there is no agent to give one.
std::optional<std::string> forwardMCPLine(std::unique_ptr<AppAgentSocketClient>& client, const std::string& line,
                                          const TactorySettings& settings,
                                          const std::function<std::unique_ptr<AppAgentSocketClient>()>& connect) {
    try {
        if (!client) client = connect();
        // Every line carries the session's settings: the agent runs each line under them.
        auto response = client->request(appAgentMCPRequest(line, settings.variables));
        auto reply = response.find("response");
        if (reply == response.end() || !reply->is_string()) return std::nullopt;
        return reply->get<std::string>();
    } catch (const std::exception& error) {
        std::string text = error.what();
        if (auto* failure = dynamic_cast<const ComputerUseError*>(&error)) text = failure->description();
        // The agent refused this line and goes on: so does the connection, with the session's states.
        if (client && client->usable()) return tactoryMCPFailureReply(line, text);
        // The agent ended or broke the connection (its desktop went away, it was killed): this line
        // is answered with why, and the next one starts a new agent. The session goes on.
        client.reset();
        return tactoryMCPFailureReply(line, text + " The next call starts a new agent.");
    }
}

static_assert(AppAgentLimits::maxForwardedLineBytes == maxMCPLineBytes,
              "the agent reads every line a session reads, escaped");

int proxyMCP(std::unique_ptr<AppAgentSocketClient> client, const TactorySettings& settings,
             const std::function<std::unique_ptr<AppAgentSocketClient>()>& connect) {
    FileDescriptorLineReader input(STDIN_FILENO);
    FileDescriptorLineWriter output(STDOUT_FILENO);
    while (auto line = input.readLine()) {
        std::optional<std::string> reply;
        if (input.lastLineWasTooLong()) {
            // Answered here as a session in this process answers it: the agent never sees the line.
            reply = tactoryMCPLineTooLongReply();
        } else if (isBlank(*line)) {
            continue;
        } else {
            reply = forwardMCPLine(client, *line, settings, connect);
        }
        if (!reply) continue;
        if (!output.writeLine(*reply)) {
            std::fputs("tactory: standard output was closed; the MCP session ends\n", stderr);
            return 1;
        }
    }
    return 0;
}

}  // namespace

bool shouldProxy(const TactoryCLICommand& command, Platform& platform, const TactorySettings& settings) {
    auto proxy = settings.appAgentProxyDisabled ? AppAgentProxySwitch::disabled : AppAgentProxySwitch::enabled;
    // Commands that never forward are decided without looking for the bundle.
    if (!shouldUseMacOSAppAgentProxy(command, proxy, AppBundleAvailability::found, AppInstanceLaunch::other)) {
        return false;
    }
    MainBundle main = MainBundle::current();
    auto launch = isRunningFromTactoryAppBundle(main) && ::getppid() == 1 ? AppInstanceLaunch::bySystemLauncher
                                                                         : AppInstanceLaunch::other;
    auto bundle = AppBundleAvailability::missing;
    try {
        if (PermissionSupport::currentAppBundleURL(platform.workspace())) bundle = AppBundleAvailability::found;
    } catch (const std::exception&) {
        // A desktop that cannot be reached: the command runs here and says why.
        return false;
    }
    return shouldUseMacOSAppAgentProxy(command, proxy, bundle, launch);
}

std::string defaultSocketPath(const TactorySettings& settings) {
    return tactoryAppAgentSocketPath(currentAppAgentSocketDirectory(), settings.appAgentSocketNamespace);
}

std::vector<std::string> forwardedArguments(const TactoryCLICommand& command, const std::vector<std::string>& arguments) {
    // Only a call can name files in its arguments, so every other command is passed on as it came.
    if (command.kind != TactoryCLICommand::Kind::call || arguments.empty()) return arguments;
    std::vector<std::string> forwarded{arguments.front()};
    // The same walk as the parser's: an option's value is never taken for an option.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // These options take the next argument with them. In "--args --calls-file" the second word
        // is therefore the value of the first, and no file is read for it.
        bool takesValue = argument == "--args" || argument == "--calls" || argument == "--sleep" ||
                          argument == "--args-file" || argument == "--calls-file";
        // An option in last place has no value to take and is forwarded as it stands.
        if (!takesValue || i + 1 >= arguments.size()) {
            forwarded.push_back(argument);
            continue;
        }
        const std::string& value = arguments[++i];
        // The option's name and value change together: "--args-file a.json" becomes "--args"
        // followed by the text of a.json, so the agent never needs the path.
        if (argument == "--args-file" || argument == "--calls-file") {
            forwarded.push_back(argument == "--args-file" ? "--args" : "--calls");
            forwarded.push_back(readTactoryJSONFileText(value));
        } else {
            forwarded.push_back(argument);
            forwarded.push_back(value);
        }
    }
    return forwarded;
}

int runProxy(const TactoryCLICommand& command, const std::vector<std::string>& arguments, Platform& platform,
             const TactorySettings& settings, const std::function<void()>& launchOnboarding) {
    // A reader that goes away makes writes fail instead of ending this process with a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> forwarded = forwardedArguments(command, arguments);
    std::string socketPath = defaultSocketPath(settings);
    auto client = connectOrLaunch(socketPath, platform);
    if (command.kind == TactoryCLICommand::Kind::mcp) {
        return proxyMCP(std::move(client), settings, [&] { return connectOrLaunch(socketPath, platform); });
    }

    CLIProxyResponse response =
        cliProxyResponse(client->request(appAgentCLIRequest(forwarded, settings.variables)));
    if (!response.standardOutput.empty() && !writeAllToDescriptor(STDOUT_FILENO, response.standardOutput)) {
        throw ComputerUseError::message(std::string("Unable to write to standard output: ") + std::strerror(errno));
    }
    if (!response.standardError.empty()) writeAllToDescriptor(STDERR_FILENO, response.standardError);
    if (response.showOnboarding && launchOnboarding) launchOnboarding();
    return response.exitCode;
}

}  // namespace tactory::MacOSAppAgentProxy
