/*
 * Runs the sway window system against a fake compositor that speaks the IPC protocol over a real
 * Unix socket. The fake listens in a temporary directory and answers from a thread of its own, one
 * message per connection, with canned replies chosen by message type. The tests hand its path to
 * the classes under test and compare their window lists, cover notes, focus commands and content
 * origins with one fixed tree. A second test gives them broken or absent peers and expects empty
 * answers together with a readable problem text.
 */
#include "SwayWindowSystem.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tactory {
namespace {

// A stand-in for sway's IPC socket: answers every message with the reply its type has in `replies`
// (the raw bytes of `garbage` when set), until the test ends.
class FakeSway {
public:
    FakeSway(std::map<SwayMessage, std::string> replies, std::string garbage = "")
        : replies_(std::move(replies)), garbage_(std::move(garbage)) {
        // mkdtemp writes the chosen name into this buffer, so it has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tactory-sway-test.XXXXXX";
        directory_ = ::mkdtemp(pattern);
        path_ = directory_ + "/sway-ipc.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path is 43 characters long, well within the 108 bytes of sun_path. A longer pattern
        // would have to keep to that limit, as strcpy does not check it.
        std::strcpy(address.sun_path, path_.c_str());
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        // The thread starts last: serve() uses the listener at once, and a client may connect as
        // soon as the constructor returns.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters. The flag is set first, then shutdown wakes a blocked accept so that
    // serve() returns and join can finish. The descriptor is closed after the join, or its number
    // could be reused while the thread still holds it.
    ~FakeSway() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
        ::rmdir(directory_.c_str());
    }
    const std::string& path() const { return path_; }
    // Payloads of the runCommand messages in order of arrival. They are stored before the reply is
    // sent, so a test reads them after the call that caused them has returned.
    std::vector<std::string> commands;

private:
    void serve() {
        while (!stopping_) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string received;
            char buffer[4096];
            size_t consumed = 0;
            std::optional<std::string> payload;
            SwayMessage type = SwayMessage::getTree;
            while (true) {
                ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
                if (count <= 0) break;
                received.append(buffer, static_cast<size_t>(count));
                // The type field ends at byte 14 (6 + 4 + 4), so the header cannot be read from
                // fewer bytes.
                if (received.size() < 14) continue;
                uint32_t header[2];
                // Copied because offset 6 is not aligned for a 32-bit read. The first number is
                // the length, the second the type.
                std::memcpy(header, received.data() + 6, sizeof header);
                type = static_cast<SwayMessage>(header[1]);
                // Asking for the type just read accepts whatever message arrives. The payload
                // stays absent until the whole frame is here, and the loop goes on receiving.
                payload = swayIpcPayload(received, type, consumed);
                if (payload) break;
            }
            if (payload) {
                if (type == SwayMessage::runCommand) commands.push_back(*payload);
                // A type without a canned reply gets a frame with an empty payload, since
                // operator[] inserts an empty string.
                std::string reply = garbage_.empty() ? swayIpcFrame(type, replies_[type]) : garbage_;
                ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    }

    std::map<SwayMessage, std::string> replies_;
    std::string garbage_;
    std::string directory_, path_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Three floating windows, the last on top: a factory behind a palette that covers part of it, and a
// hidden one; the calculator has focus.
const char* tree = R"({"id":1,"type":"root","nodes":[{"id":2,"type":"output","nodes":[
  {"id":3,"type":"workspace","nodes":[],"floating_nodes":[
    {"id":10,"type":"floating_con","name":"Widget Factory","pid":100,"app_id":"gtk3-widget-factory","visible":true,
     "rect":{"x":100,"y":100,"width":800,"height":600},"window_rect":{"x":0,"y":0,"width":800,"height":600}},
    {"id":11,"type":"floating_con","name":"Calculator","pid":101,"app_id":"calc","visible":true,"focused":true,
     "rect":{"x":1000,"y":100,"width":300,"height":300},"window_rect":{"x":0,"y":0,"width":300,"height":300}},
    {"id":12,"type":"floating_con","name":"Palette","pid":102,"app_id":"palette","visible":true,
     "rect":{"x":700,"y":500,"width":300,"height":300},"window_rect":{"x":0,"y":0,"width":300,"height":300}}]},
  {"id":4,"type":"workspace","nodes":[{"id":13,"type":"con","name":"Away","pid":103,"app_id":"away","visible":false,
     "rect":{"x":0,"y":0,"width":50,"height":50},"window_rect":{"x":0,"y":0,"width":50,"height":50}}]}]}]})";

TEST(SwayWindowSystem, ListsFocusesAndSaysWhatCoversAWindow) {
    FakeSway sway({{SwayMessage::getTree, tree},
                   {SwayMessage::runCommand, R"([{"success":true}])"},
                   {SwayMessage::getOutputs, R"([{"active":true,"rect":{"x":0,"y":0,"width":1920,"height":1080}}])"}});
    // The fake offers no Wayland display of this name; the IPC answers alone make the system count
    // as connected.
    SwayWindowSystem windows(sway.path(), "wayland-none");
    EXPECT_TRUE(windows.isConnected());
    EXPECT_EQ(windows.displayProblem(), "");

    auto shown = windows.onScreenWindows();
    ASSERT_TRUE(shown);
    // Window 13 is not visible, so it is missing here but counted among the four client windows
    // below.
    ASSERT_EQ(shown->size(), 3u);
    EXPECT_EQ((*shown)[0].windowID, 12u);
    EXPECT_EQ((*shown)[2].ownerPID, 100);
    EXPECT_EQ(windows.clientWindows().size(), 4u);
    EXPECT_EQ(windows.activeWindow(), std::optional<uint32_t>(11));
    ASSERT_EQ(windows.displays().size(), 1u);

    // The factory spans x 100 to 900 and y 100 to 700. The palette starts at (700, 500) and
    // overlaps it; the calculator is also above it in the stack but starts at x 1000, so it must
    // not be named.
    auto note = windows.captureNote(10);
    ASSERT_TRUE(note);
    EXPECT_NE(note->find("covered by \"Palette\""), std::string::npos) << *note;
    EXPECT_EQ(note->find("Calculator"), std::string::npos) << *note;
    EXPECT_FALSE(windows.captureNote(12));
    auto away = windows.captureNote(13);
    ASSERT_TRUE(away);
    EXPECT_NE(away->find("not on screen"), std::string::npos);
    EXPECT_FALSE(windows.captureNote(99));
    // A window that is not on screen is not captured: what is there is another window's.
    EXPECT_FALSE(windows.captureWindow(13, 50, 50, std::chrono::milliseconds(500)));

    EXPECT_TRUE(windows.activateWindow(10));
    ASSERT_EQ(sway.commands.size(), 1u);
    EXPECT_EQ(sway.commands[0], "[con_id=10] focus");

    SwayWindowOrigins origins(sway.path());
    // The accessible size exceeds the 800 by 600 window by 52 both ways, so the origin lies 26
    // before (100, 100).
    EXPECT_EQ(origins.contentOrigin(100, "Widget Factory", {852, 652}), (Point{74, 74}));
    EXPECT_EQ(origins.contentOrigin(101, "", {300, 300}), (Point{1000, 100}));
    EXPECT_FALSE(origins.contentOrigin(555, "", {1, 1}));
    // The point is inside both the palette and the factory, listed front to back.
    EXPECT_EQ(origins.processesAt({800, 600}), (std::vector<pid_t>{102, 100}));
    EXPECT_TRUE(origins.extentsRelativeToWindow(100));
}

TEST(SwayWindowSystem, ASilentOrBrokenCompositorIsAProblemNotACrash) {
    // These bytes fail at the frame header. The next fake sends a proper frame whose payload is
    // not JSON, and the third path in the loop has no socket at all, so three separate stages of a
    // query fail.
    FakeSway garbage({}, "not the sway protocol at all");
    FakeSway wrongJSON({{SwayMessage::getTree, "{not json"}});
    for (const std::string& path : {garbage.path(), wrongJSON.path(), std::string("/nonexistent/sway.sock")}) {
        SCOPED_TRACE(path);
        SwayWindowSystem windows(path, "wayland-none");
        EXPECT_FALSE(windows.isConnected());
        EXPECT_NE(windows.displayProblem().find("does not answer"), std::string::npos);
        EXPECT_FALSE(windows.onScreenWindows());
        EXPECT_TRUE(windows.clientWindows().empty());
        EXPECT_FALSE(windows.activeWindow());
        EXPECT_FALSE(windows.captureNote(10));
        EXPECT_FALSE(windows.activateWindow(10));
    }
}

}  // namespace
}  // namespace tactory
