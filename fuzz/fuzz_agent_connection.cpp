// The app agent's whole handling of one connection: bytes arrive on a real socket in pieces of any
// size (lines split anywhere, lines over the bound, a last line without its line feed), each line
// is decoded and served on a small simulated desktop, and every answer goes back as one line. The
// first input byte sets the request bound (1 to 256 bytes, so that the bound is crossed often) and
// the second the size of the pieces. Every answer must be one JSON object, and no more answers may
// come than lines were sent.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "AppAgentConnection.h"
#include "AppAgentLine.h"
#include "AppAgentListener.h"
#include "AppAgentSocket.h"
#include "SimPlatform.h"

using namespace tactory;

namespace {

Platform& desktop() {
    static std::unique_ptr<Platform> platform = [] {
        // A forwarded call reads no file of the agent's standard input.
        if (!std::freopen("/dev/null", "r", stdin)) std::abort();
        auto made = makeSimPlatformFromText(R"({"frontmost":7,"apps":[{"pid":7,"name":"Tiny","bundleIdentifier":"t.tiny",
            "windows":[{"id":"w","title":"T","frame":[0,0,100,80],"children":[
            {"id":"b","role":"AXButton","title":"Go","frame":[10,10,40,20],"actions":["AXPress"]}]}]}]})");
        return std::unique_ptr<Platform>(std::move(made));
    }();
    return *platform;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t bound = 1 + data[0];
    size_t piece = 1 + data[1] % 64;
    std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    FileDescriptor agentEnd(fds[0]), clientEnd(fds[1]);

    AppAgentHost host = defaultAppAgentHost(AppAgentIdentity{"t", "/opt/T.app", "", 1, {}}, desktop());
    std::thread writer([&] {
        for (size_t at = 0; at < stream.size(); at += piece) {
            std::string_view chunk = std::string_view(stream).substr(at, piece);
            if (::send(clientEnd.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
        }
        ::shutdown(clientEnd.get(), SHUT_WR);
    });
    size_t answers = 0;
    std::thread reader([&] {
        AgentLineReader lines(clientEnd.get(), AppAgentLimits::maxResponseLineBytes);
        for (;;) {
            auto read = lines.readLine(std::chrono::seconds(30), std::chrono::seconds(30));
            if (read.status != AgentLineReader::Status::line) break;
            auto parsed = nlohmann::json::parse(read.line, nullptr, false);
            if (!parsed.is_object()) {
                std::fprintf(stderr, "not an object: %s\n", read.line.substr(0, 300).c_str());
                std::abort();
            }
            ++answers;
        }
    });
    {
        AppAgentConnection served(host);
        serveAppAgentConnection(
            agentEnd.get(), [&](std::string_view line) { return encodeAppAgentResponse(served.handle(line)); },
            [&] { return served.terminationRequested(); }, bound);
    }
    ::shutdown(agentEnd.get(), SHUT_RDWR);
    writer.join();
    reader.join();
    size_t lines = 0;
    for (char c : stream) lines += c == '\n';
    if (answers > lines + 1) {
        std::fprintf(stderr, "%zu answers to %zu lines\n", answers, lines);
        std::abort();
    }
    return 0;
}
