#include "AppAgentConnection.h"

#include <exception>
#include <stdexcept>

#include "MCPTransport.h"
#include "TactoryCLI.h"
#include "TactoryCommandRunner.h"
#include "TactoryCommandSink.h"

namespace tactory {

using nlohmann::json;

AppAgentHost defaultAppAgentHost(const AppAgentIdentity& identity, Platform& platform) {
    AppAgentHost host;
    host.identity = identity;
    host.platform = &platform;
    host.makeService = [&platform](const TactorySettings& settings) {
        return std::make_unique<ComputerUseService>(platform, settings);
    };
    return host;
}

json AppAgentConnection::handle(std::string_view requestLine) {
    auto decoded = decodeAppAgentRequest(requestLine);
    if (auto* error = std::get_if<std::string>(&decoded)) return appAgentErrorResponse(*error);
    const auto& request = std::get<AppAgentRequest>(decoded);
    try {
        switch (request.kind) {
            case AppAgentRequest::Kind::agentInfo:
                return appAgentInfoResponse(host_.identity);
            case AppAgentRequest::Kind::terminate:
                terminationRequested_ = true;
                return json{{"ok", true}};
            // A forwarded request runs under the settings it carries, read here once, never under
            // the agent's own environment.
            case AppAgentRequest::Kind::mcp:
                return handleMCP(request.line, TactorySettings(request.configuration));
            case AppAgentRequest::Kind::cli: {
                CLIProxyResponse result = runCLI(request.arguments, TactorySettings(request.configuration));
                json response{{"stdout", result.standardOutput}, {"stderr", result.standardError}, {"exitCode", result.exitCode}};
                if (result.showOnboarding) response["showOnboarding"] = true;
                return response;
            }
        }
    } catch (...) {
        return appAgentErrorResponse(tactoryErrorDescription(std::current_exception()));
    }
    return appAgentErrorResponse("Invalid app-agent request");
}

json AppAgentConnection::handleMCP(const std::string& line, const TactorySettings& settings) {
    if (!server_) {
        service_ = host_.makeService(settings);
        server_ = std::make_unique<StdioMCPServer>(*service_);
    }
    service_->setSettings(settings);
    // The bound of a session in a process of its own holds here too, whoever sent the request.
    if (line.size() > maxMCPLineBytes) return json{{"response", tactoryMCPLineTooLongReply()}};
    std::optional<std::string> reply = server_->handle(line);
    return json{{"response", reply ? json(*reply) : json(nullptr)}};
}

CLIProxyResponse AppAgentConnection::runCLI(const std::vector<std::string>& arguments,
                                            const TactorySettings& settings) {
    using Kind = TactoryCLICommand::Kind;
    TactoryCLICommand command;
    try {
        command = parseTactoryCLI(arguments);
    } catch (...) {
        return {"", tactoryErrorDescription(std::current_exception()) + "\n", 1};
    }
    switch (command.kind) {
        case Kind::mcp:
        case Kind::version:
        case Kind::help:
        case Kind::turnEnded:
            return {"", "Unsupported proxied command.\n", 1};
        case Kind::snapshot:
        case Kind::call:
        case Kind::listApps:
        case Kind::doctor:
        case Kind::launchOnboarding:
            break;
    }
    // The rest runs as it runs in a command line, into a sink whose texts go back to the client.
    TactoryCommandHost commandHost;
    bool showOnboarding = false;
    commandHost.launchPermissionOnboarding = [this, &showOnboarding] {
        // The window opens on the agent's main thread without the command waiting for it, or, when
        // the agent shows none, in the client's process on the client's desktop.
        if (host_.presentOnboarding) {
            host_.presentOnboarding();
        } else {
            showOnboarding = true;
        }
    };
    commandHost.platform = host_.platform;
    commandHost.settings = settings;
    commandHost.makeService = [this, &settings] { return host_.makeService(settings); };
    CapturingCommandSink sink;
    runTactoryCommand(command, commandHost, sink);
    return {sink.standardOutput(), sink.standardError(), sink.exitStatus(), showOnboarding};
}

}  // namespace tactory
