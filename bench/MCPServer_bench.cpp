// Throughput of the JSON-RPC message handler and the resident memory of an idle `tactory mcp`.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ComputerUseService.h"
#include "MCPServer.h"
#include "SimPlatform.h"

namespace {

using tactory::ComputerUseService;
using tactory::StdioMCPServer;

// The desktop, service and server are built once, before the loop, so the timing covers handle()
// and the release of its reply, not the setup. The same server answers every iteration.
void handleLine(benchmark::State& state, const std::string& line) {
    // Neither message reaches the desktop.
    auto desktop = tactory::makeSimPlatformFromText(R"({"apps": []})");
    ComputerUseService service(*desktop);
    StdioMCPServer server(service);
    size_t bytes = 0;
    for (auto _ : state) {
        auto reply = server.handle(line);
        // The reply is optional, and a missing one adds zero bytes.
        bytes += reply ? reply->size() : 0;
        benchmark::DoNotOptimize(reply);
    }
    // One item is one message, so the item rate reads as messages per second. The byte rate counts
    // reply text, not the request.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_HandlePing(benchmark::State& state) { handleLine(state, R"({"jsonrpc":"2.0","id":7,"method":"ping"})"); }
BENCHMARK(BM_HandlePing);

void BM_HandleToolsList(benchmark::State& state) {
    handleLine(state, R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})");
}
BENCHMARK(BM_HandleToolsList);

void BM_HandleInitialize(benchmark::State& state) {
    handleLine(state, R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
                      R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
}
BENCHMARK(BM_HandleInitialize);

// A tool call refused by the dispatcher: parsing, argument reading and the error reply.
void BM_HandleRefusedToolCall(benchmark::State& state) {
    handleLine(state, R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"get_app_state",)"
                      R"("arguments":{"app":"TextEdit","max_tree_nodes":0}}})");
}
BENCHMARK(BM_HandleRefusedToolCall);

// VmRSS of a process in kilobytes, or -1.
long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // rfind with position 0 matches only at the start of the line. stol skips the blanks after
        // the label and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    // Reached when the status file cannot be opened or has no such line, as for a process that has
    // already exited.
    return -1;
}

// Starts `tactory mcp`, waits until it answers a ping, and reads its resident memory.
void BM_IdleServerResidentMemory(benchmark::State& state) {
    for (auto _ : state) {
        int toServer[2];
        int fromServer[2];
        if (::pipe(toServer) != 0 || ::pipe(fromServer) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        std::string binary = TACTORY_BINARY;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(toServer[0], STDIN_FILENO);
            ::dup2(fromServer[1], STDOUT_FILENO);
            // The duplicates on stdin and stdout stay open. The child must drop its copy of
            // toServer[1], or its own stdin would never reach end of file.
            for (int fd : {toServer[0], toServer[1], fromServer[0], fromServer[1]}) ::close(fd);
            ::setenv("TACTORY_DISABLE_APP_AGENT_PROXY", "1", 1);
            ::setenv("TACTORY_VISUAL_CURSOR", "0", 1);
            ::execl(binary.c_str(), binary.c_str(), "mcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toServer[0]);
        ::close(fromServer[1]);
        const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
        bool answered = ::write(toServer[1], ping.data(), ping.size()) == static_cast<ssize_t>(ping.size());
        std::string reply;
        // A reply may arrive in pieces, so reading goes on until a newline shows that it is
        // complete.
        while (answered && reply.find('\n') == std::string::npos) {
            pollfd ready{fromServer[0], POLLIN, 0};
            char buffer[256];
            // The ten seconds apply to each wait, not to the whole reply. A timeout, an error or
            // end of file ends the loop with answered false.
            ssize_t count = ::poll(&ready, 1, 10000) == 1 ? ::read(fromServer[0], buffer, sizeof buffer) : -1;
            if (count <= 0) answered = false;
            if (count > 0) reply.append(buffer, static_cast<size_t>(count));
        }
        // Read while the server's stdin is still open, since closing it first could let the
        // process exit before it is measured.
        long kilobytes = answered ? residentKilobytes(pid) : -1;
        ::close(toServer[1]);
        ::close(fromServer[0]);
        // waitpid has no timeout: it relies on the server exiting once its input has been closed.
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Covers a missing answer and an unreadable VmRSS alike.
        if (kilobytes < 0) {
            state.SkipWithError("tactory mcp did not answer the ping");
            return;
        }
        state.counters["VmRSS_MB"] = static_cast<double>(kilobytes) / 1024.0;
    }
}
BENCHMARK(BM_IdleServerResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
