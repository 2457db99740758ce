// One line of the app agent's socket protocol, as the agent reads a request and the client reads a
// response. A request that decodes is written again as the client writes it, and must decode to
// the same request.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "AppAgentProtocol.h"
#include "ComputerUseError.h"
#include "TactorySettings.h"

using namespace tactory;

namespace {

void checkRoundTrip(const AppAgentRequest& request) {
    nlohmann::json again;
    switch (request.kind) {
        case AppAgentRequest::Kind::agentInfo: again = appAgentInfoRequest(); break;
        case AppAgentRequest::Kind::terminate: again = appAgentTerminateRequest(); break;
        case AppAgentRequest::Kind::cli: again = appAgentCLIRequest(request.arguments, request.configuration); break;
        case AppAgentRequest::Kind::mcp: again = appAgentMCPRequest(request.line, request.configuration); break;
    }
    std::string line;
    try {
        line = encodeAppAgentRequest(again);
    } catch (const ComputerUseError&) {
        return;  // text that is not UTF-8 is refused by the client, never sent
    }
    auto decoded = decodeAppAgentRequest(line);
    const auto* same = std::get_if<AppAgentRequest>(&decoded);
    if (!same || same->kind != request.kind || same->arguments != request.arguments || same->line != request.line ||
        !(same->configuration == request.configuration)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto request = decodeAppAgentRequest(line);
    if (const auto* decoded = std::get_if<AppAgentRequest>(&request)) {
        checkRoundTrip(*decoded);
        // The agent reads the request's settings from whatever variables it carries.
        TactorySettings settings(decoded->configuration);
        if (!(settings.variables == decoded->configuration)) std::abort();
    }
    try {
        nlohmann::json response = decodeAppAgentResponse(std::string(line));
        cliProxyResponse(response);
        encodeAppAgentResponse(response);
    } catch (const ComputerUseError&) {
    }
    return 0;
}
