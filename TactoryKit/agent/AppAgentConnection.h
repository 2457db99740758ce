#pragma once

// The agent's side of one connection: every request of the connection goes through one MCP server
// over one service of its own, so a forwarded MCP session keeps its snapshots for its whole life
// and shares nothing with other connections. Each request runs under the TACTORY_* settings it
// carries.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "AppAgentIdentity.h"
#include "AppAgentProtocol.h"
#include "ComputerUseService.h"
#include "MCPServer.h"
#include "Platform.h"
#include "TactorySettings.h"

namespace tactory {

// What the agent process offers its connections.
struct AppAgentHost {
    AppAgentIdentity identity;
    // The desktop the agent serves.
    Platform* platform = nullptr;
    // A service for one piece of work under a request's settings.
    std::function<std::unique_ptr<ComputerUseService>(const TactorySettings&)> makeService;
    // Shows the permission onboarding window on the agent's main thread, without waiting for it.
    // Absent: the response asks the client to show it ("showOnboarding").
    std::function<void()> presentOnboarding;
};

// The host of this process: services over `platform` under each request's settings.
AppAgentHost defaultAppAgentHost(const AppAgentIdentity& identity, Platform& platform);

class AppAgentConnection {
public:
    explicit AppAgentConnection(const AppAgentHost& host) : host_(host) {}

    // The response to one request line; never throws.
    nlohmann::json handle(std::string_view requestLine);
    // Runs one forwarded command line under `settings`.
    CLIProxyResponse runCLI(const std::vector<std::string>& arguments, const TactorySettings& settings);

    // A terminate request was answered; the agent ends once the answer is on its way.
    bool terminationRequested() const { return terminationRequested_; }

private:
    nlohmann::json handleMCP(const std::string& line, const TactorySettings& settings);

    const AppAgentHost& host_;
    std::unique_ptr<ComputerUseService> service_;  // made at the connection's first MCP line
    std::unique_ptr<StdioMCPServer> server_;
    bool terminationRequested_ = false;
};

}  // namespace tactory
