// What forwarding to the app agent adds to one MCP message: a ping and a tools/call (list_apps on
// the small simulated desktop) answered in this process, the same through a real agent process
// over its socket, and the floor, one line echoed over a local socket. Each case is the median of
// 1000 single messages.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "AppAgentClient.h"
#include "AppAgentLaunch.h"
#include "AppAgentProtocol.h"
#include "AppAgentSocketName.h"
#include "ComputerUseService.h"
#include "MCPServer.h"
#include "Platform.h"
#include "SimPlatform.h"

namespace {

using namespace tactory;

const std::string desktop = TACTORY_SOURCE_DIR "/tests/desktops/tiny.json";
const std::string pingLine = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
const std::string callLine =
    R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"list_apps","arguments":{}}})";

// One agent process for the whole run, in a socket directory of its own; told to end at exit.
class BenchAgent {
public:
    BenchAgent() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tactory-agent-bench-XXXXXX").string();
        directory_ = ::mkdtemp(pattern.data()) ? pattern : "/tmp";
        socket_ = tactoryAppAgentSocketPath(directory_, std::nullopt);
        ::setenv("TACTORY_SIM_DESKTOP", desktop.c_str(), 1);
        configuration_ = TactoryConfiguration::fromProcessEnvironment();
        launchDetachedAppAgent(TACTORY_BINARY, socket_, tactoryAppAgentLogPath(socket_));
        for (int attempt = 0; attempt < 200 && !client_; ++attempt) {
            client_ = AppAgentSocketClient::connect(socket_);
            if (!client_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~BenchAgent() {
        if (client_) {
            try {
                client_->request(appAgentTerminateRequest());
            } catch (...) {
            }
        }
        std::error_code error;
        std::filesystem::remove_all(directory_, error);
    }
    bool ready() const { return client_ != nullptr; }
    std::string forward(const std::string& line) {
        return client_->request(appAgentMCPRequest(line, configuration_))["response"].get<std::string>();
    }

private:
    std::string directory_, socket_;
    TactoryConfiguration configuration_;
    std::unique_ptr<AppAgentSocketClient> client_;
};

BenchAgent& agent() {
    static BenchAgent instance;
    return instance;
}

template <typename Body>
void timeEach(benchmark::State& state, Body body) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        body();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void inProcess(benchmark::State& state, const std::string& line) {
    static auto platform = makeSimPlatformFromFile(desktop);
    static ComputerUseService service(*platform);
    static StdioMCPServer server(service);
    timeEach(state, [&] { benchmark::DoNotOptimize(server.handle(line)); });
}

void forwarded(benchmark::State& state, const std::string& line) {
    if (!agent().ready()) {
        state.SkipWithError("the agent did not start");
        return;
    }
    timeEach(state, [&] { benchmark::DoNotOptimize(agent().forward(line)); });
}

void BM_PingInProcess(benchmark::State& state) { inProcess(state, pingLine); }
void BM_PingForwarded(benchmark::State& state) { forwarded(state, pingLine); }
void BM_ToolsCallInProcess(benchmark::State& state) { inProcess(state, callLine); }
void BM_ToolsCallForwarded(benchmark::State& state) { forwarded(state, callLine); }

// The floor: one request-sized line out and one back over a local socket, to a thread that echoes.
void BM_SocketRoundTripFloor(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    std::thread echo([fd = fds[1]] {
        char buffer[4096];
        for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) {
            if (::write(fd, buffer, static_cast<size_t>(count)) != count) break;
        }
    });
    std::string line = encodeAppAgentRequest(appAgentMCPRequest(pingLine, {})) + "\n";
    char buffer[4096];
    timeEach(state, [&] {
        if (::write(fds[0], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return;
        size_t got = 0;
        while (got < line.size()) {
            ssize_t count = ::read(fds[0], buffer, sizeof buffer);
            if (count <= 0) return;
            got += static_cast<size_t>(count);
        }
    });
    ::shutdown(fds[0], SHUT_RDWR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

#define PER_MESSAGE(name) BENCHMARK(name)->UseManualTime()->Iterations(1)->Repetitions(1000)->ReportAggregatesOnly(true)
PER_MESSAGE(BM_SocketRoundTripFloor);
PER_MESSAGE(BM_PingInProcess);
PER_MESSAGE(BM_PingForwarded);
PER_MESSAGE(BM_ToolsCallInProcess);
PER_MESSAGE(BM_ToolsCallForwarded);

}  // namespace

BENCHMARK_MAIN();
