// One line of the MCP session, handled over a desktop without apps: every input gets a reply or
// none, never a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ComputerUseService.h"
#include "MCPServer.h"
#include "SimPlatform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto desktop = tactory::makeSimPlatformFromText(R"({"apps": []})");
    static tactory::ComputerUseService service(*desktop);
    static tactory::StdioMCPServer server(service, [] {});
    server.handle(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
