// The agent socket on real descriptors: bounded line reading and writing, the checks of the socket
// directory, the socket file and the peer's user, and launching under the lock.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AppAgentClient.h"
#include "AppAgentConnection.h"
#include "AppAgentIdentity.h"
#include "AppAgentLaunch.h"
#include "AppAgentLine.h"
#include "AppAgentListener.h"
#include "AppAgentSocketDirectory.h"
#include "ComputerUseError.h"
#include "SimPlatform.h"
#include "TactoryCLI.h"

namespace tactory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private directory of the test's own, removed with everything in it.
class PrivateDirectory {
public:
    // mkdtemp fills in the X's in place, hence the writable buffer, and makes the directory with
    // mode 0700, which the checks of the socket directory demand. If it fails, path stays empty.
    PrivateDirectory() {
        std::string pattern = (fs::temp_directory_path() / "tactory-agent-test-XXXXXX").string();
        path = ::mkdtemp(pattern.data()) ? pattern : "";
    }
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the whole test program.
    ~PrivateDirectory() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    std::string path;
};

// Two connected stream sockets: the code under test gets "ours", and the test plays the peer on
// "theirs". Either end can be closed by itself to show how the other reacts.
struct SocketPair {
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            ours.reset(fds[0]);
            theirs.reset(fds[1]);
        }
    }
    // Nobody reads while this write blocks, so the bytes have to fit the socket's buffer.
    // ASSERT_EQ leaves only this method, not the calling test.
    void send(const std::string& bytes) { ASSERT_EQ(::write(theirs.get(), bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    FileDescriptor ours, theirs;
};

TEST(AgentLineReader, LinesArriveWholeInAnyPiecesAndOverlongOnesAreSkipped) {
    SocketPair pair;
    // The limit is 10 bytes a line. readLine takes two bounds: how long to wait for a line to
    // begin, and how long to wait for the rest of one that has begun.
    AgentLineReader reader(pair.ours.get(), 10);
    pair.send("first\nsecond\nthi");
    EXPECT_EQ(reader.readLine(1s, 1s).line, "first");
    // Both lines came in one write, so this one has to come from what the reader kept. "thi" stays
    // behind for later.
    EXPECT_EQ(reader.readLine(1s, 1s).line, "second");
    // A line that has begun must keep coming.
    EXPECT_EQ(reader.readLine(1s, 50ms).status, AgentLineReader::Status::timedOut);
    pair.send("rd\n" + std::string(100000, 'x') + "\nok\n");
    // The read that timed out did not lose its "thi": with "rd" it makes "third".
    EXPECT_EQ(reader.readLine(1s, 1s).line, "third");
    // The 100000 letters are reported once and discarded up to their newline, so "ok" is read as a
    // line of its own and not as the tail of the long one.
    EXPECT_EQ(reader.readLine(1s, 1s).status, AgentLineReader::Status::tooLong);
    EXPECT_EQ(reader.readLine(1s, 1s).line, "ok");
    EXPECT_EQ(reader.readLine(50ms, 1s).status, AgentLineReader::Status::timedOut);
    // Text without a newline is still delivered when the peer closes. Only the read after it
    // reports the end of the stream.
    pair.send("last");
    pair.theirs.reset();
    auto last = reader.readLine(std::nullopt, 1s);
    EXPECT_EQ(last.status, AgentLineReader::Status::line);
    EXPECT_EQ(last.line, "last");
    EXPECT_EQ(reader.readLine(std::nullopt, 1s).status, AgentLineReader::Status::endOfStream);
}

TEST(AgentLineReader, TheRestOfAnOverlongLastLineIsNoLineOfItsOwn) {
    SocketPair pair;
    AgentLineReader reader(pair.ours.get(), 10);
    // A piece over the bound, read and dropped, then a short piece and the end of the stream.
    pair.send("0123456789abcdefg");
    std::thread rest([&] {
        std::this_thread::sleep_for(100ms);
        pair.send("xyz");
        pair.theirs.reset();
    });
    EXPECT_EQ(reader.readLine(1s, 1s).status, AgentLineReader::Status::tooLong);
    EXPECT_EQ(reader.readLine(1s, 1s).status, AgentLineReader::Status::endOfStream);
    rest.join();
}

TEST(AgentLineReader, AWriteToAPeerThatStopsReadingGivesUpAtTheBound) {
    SocketPair pair;
    EXPECT_TRUE(writeAgentLine(pair.ours.get(), "short", 1s));
    // 64 MiB is far more than a socket buffer holds and nobody reads the other end, so a plain
    // blocking write would hang here.
    EXPECT_FALSE(writeAgentLine(pair.ours.get(), std::string(64 * 1024 * 1024, 'x'), 100ms));
    pair.theirs.reset();
    // The peer has gone. The failure has to come back as false; an unhandled SIGPIPE would kill
    // the test program.
    EXPECT_FALSE(writeAgentLine(pair.ours.get(), "gone", 1s));
}

TEST(AppAgentSecurity, ADirectoryThatIsNotPrivateIsRefused) {
    PrivateDirectory scratch;
    // One directory with too wide a mode, one symbolic link to a private directory, and one path
    // that does not exist yet. The chmod after mkdir is needed because the umask may take bits
    // away from mkdir's mode.
    std::string open = scratch.path + "/open", link = scratch.path + "/link", mine = scratch.path + "/mine";
    ::mkdir(open.c_str(), 0755);
    ::chmod(open.c_str(), 0755);
    ::symlink(scratch.path.c_str(), link.c_str());
    // Turns the outcome into text: the message of a refusal, or an empty string when the directory
    // is accepted.
    auto problem = [](const std::string& path, bool create) -> std::string {
        try {
            preparePrivateDirectory({path, create}, ::geteuid());
            return "";
        } catch (const ComputerUseError& error) {
            return error.description();
        }
    };
    EXPECT_EQ(problem(open, false), "The app-agent socket directory " + open + " has mode 0755; only its owner may enter it (0700).");
    // The link's target would pass, so the check has to look at the link itself and not follow it.
    EXPECT_EQ(problem(link, false), "The app-agent socket directory " + link + " is not a directory.");
    EXPECT_EQ(problem(mine, true), "");  // made 0700
    struct stat status {};
    ASSERT_EQ(::stat(mine.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(problem(scratch.path + "/missing", false).rfind("Unable to use the app-agent socket directory ", 0), 0u);
    // Giving a directory away takes root. The directory exists by now, so this also shows that the
    // permission to create one does not skip the check of its owner.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
        EXPECT_EQ(problem(mine, true),
                  "The app-agent socket directory " + mine + " belongs to uid 65534, not to this user (uid 0).");
    }
}

TEST(AppAgentSecurity, TheListenerMakesAPrivateSocketAndTheClientRefusesOthers) {
    PrivateDirectory scratch;
    std::string path = scratch.path + "/a.sock";
    // The constructor already makes the socket file, so its mode can be checked without calling
    // start.
    AppAgentSocketListener listener(path);
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(listener.ownsSocketFile());

    ::chmod(path.c_str(), 0666);
    // The listener is alive and belongs to the same user, so the refusal comes from the file's
    // mode alone.
    try {
        AppAgentSocketClient::connect(path);
        ADD_FAILURE() << "connected to a socket open to everyone";
    } catch (const ComputerUseError& error) {
        EXPECT_EQ(error.description(), "The app-agent socket " + path + " has mode 0666; only its owner may use it (0600).");
    }
    ::chmod(path.c_str(), 0600);
    // Root could connect to the socket whoever owns it, so the exception has to come from the
    // client's own check.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        EXPECT_THROW(AppAgentSocketClient::connect(path), ComputerUseError);
    }
    // A socket path over the limit is refused by name.
    std::string tooLong = scratch.path + "/" + std::string(120, 's');
    // On Linux sun_path holds 108 bytes and the name alone has 120. Refusing it keeps a shortened
    // path from being bound in its place.
    try {
        AppAgentSocketListener refused(tooLong);
        ADD_FAILURE() << "listened on a path over the limit";
    } catch (const TactoryCLIError& error) {
        EXPECT_EQ(error.message(), "Socket path is too long: " + tooLong);
    }
}

// A process of another user at the other end, in both directions. Needs the right to change user.
TEST(AppAgentSecurity, APeerOfAnotherUserIsRefusedByBothEnds) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
    PrivateDirectory scratch;
    ::chmod(scratch.path.c_str(), 0777);  // the other user must reach and make sockets in it

    // The agent refuses a client of another user: it closes the connection without an answer.
    std::string agentPath = scratch.path + "/agent.sock";
    AppAgentSocketListener listener(agentPath);
    ::chmod(agentPath.c_str(), 0666);
    // Atomic because the handler may run on another thread. It staying at 0 shows that the client
    // is turned away before the handler sees the connection.
    std::atomic<int> served{0};
    listener.start([&](FileDescriptor) { served++; });
    // The address is filled in before the fork, so the child needs nothing but system calls. After
    // a fork in a program with several threads, a lock held by another thread stays locked in the
    // child.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, agentPath.c_str(), agentPath.size());
    pid_t child = ::fork();
    if (child == 0) {
        // The child leaves through _exit, so it does not run the test's clean-up, such as removing
        // the directory. Each failing step has its own exit code: 3 for the change of user, 4 for
        // the connection, 5 when the read ended other than by a plain close.
        if (::setuid(65534) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
        char byte;
        ::_exit(::read(fd, &byte, 1) == 0 ? 0 : 5);  // closed without a word
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(served.load(), 0);

    // The client refuses an agent of another user even behind a socket file that looks like its own.
    std::string foreignPath = scratch.path + "/foreign.sock";
    // The child writes a byte once it listens. Without it the client could connect too early and
    // fail for the wrong reason.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    sockaddr_un foreign{};
    foreign.sun_family = AF_UNIX;
    std::memcpy(foreign.sun_path, foreignPath.c_str(), foreignPath.size());
    pid_t other = ::fork();
    if (other == 0) {
        if (::setuid(65534) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&foreign), sizeof foreign) != 0 || ::listen(fd, 4) != 0) ::_exit(4);
        ::write(ready[1], "r", 1);
        int connection = ::accept(fd, nullptr, nullptr);
        char byte;
        // Keeps the connection open until the client hangs up, so the client meets a live peer and
        // not one that has already gone.
        while (connection >= 0 && ::read(connection, &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    // The parent has closed its own writing end, so if the child dies early this returns 0 and
    // fails, where it would otherwise wait forever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // Now the file passes the checks of owner and mode. Only the user the kernel reports for the
    // peer can still give the other process away.
    ASSERT_EQ(::chown(foreignPath.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(foreignPath.c_str(), 0600), 0);
    try {
        AppAgentSocketClient::connect(foreignPath);
        ADD_FAILURE() << "spoke to an agent of another user";
    } catch (const ComputerUseError& error) {
        EXPECT_EQ(error.description(), "Refusing the app agent at " + foreignPath +
                                           ": the peer runs as uid 65534, not as this user (uid 0).");
    }
    ::waitpid(other, &status, 0);
    ::close(ready[0]);
}

// The small simulated desktop the fake agents serve.
Platform& desktop() {
    // Built on first use and shared by all fake agents. C++ makes the initialization of a local
    // static run once, even when several threads arrive together.
    static auto platform = makeSimPlatformFromFile(TACTORY_TESTS_DIR "/desktops/tiny.json");
    return *platform;
}

// An agent in this process: the real listener and connection handling over a fixed identity.
class FakeAgent {
public:
    FakeAgent(const std::string& path, std::string bundle, double startTime) : listener_(path) {
        auto host = std::make_shared<AppAgentHost>();
        host->identity = AppAgentIdentity{"", std::move(bundle), "", startTime, {}};
        host->identity.desktop = appAgentDesktopEnvironment(environ);
        host->makeService = [](const TactorySettings&) { return std::make_unique<ComputerUseService>(desktop()); };
        auto told = told_;
        listener_.start([host, told](FileDescriptor connection) {
            AppAgentConnection served(*host);
            serveAppAgentConnection(
                connection.get(), [&](std::string_view line) { return encodeAppAgentResponse(served.handle(line)); },
                [&] { return served.terminationRequested(); });
            if (served.terminationRequested()) told->store(true);
        });
    }
    bool toldToTerminate() const { return told_->load(); }
    void stop() { listener_.stop(); }
    // Waits, within a generous bound, until the agent serves `count` connections.
    bool awaitServing(size_t count) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (listener_.activeConnections() != count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    // Shared with the handlers, so one that ends late still has a valid flag to write to.
    std::shared_ptr<std::atomic<bool>> told_ = std::make_shared<std::atomic<bool>>(false);
    AppAgentSocketListener listener_;
};

class AppAgentLaunchTest : public ::testing::Test {
protected:
    // Lays out a minimal bundle: Info.plist names the executable, and that file's modification
    // time is what an agent's start is measured against. Each ofstream is a temporary closed at
    // the end of its statement, so the script is complete before its time is read.
    void SetUp() override {
        bundle = scratch.path + "/Tactory.app";
        fs::create_directories(bundle + "/Contents/MacOS");
        std::ofstream(bundle + "/Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleExecutable</key><string>tactory</string></dict></plist>\n";
        std::ofstream(bundle + "/Contents/MacOS/tactory") << "#!/bin/sh\n";
        modified = *fileModificationTime(bundle + "/Contents/MacOS/tactory");
        socket = scratch.path + "/tactory-agent.sock";
    }
    // A launcher that starts a current agent, after `delay`.
    AppAgentLauncher launcher(std::chrono::milliseconds delay = 0ms) {
        return [this, delay](const std::string& path) {
            launches++;
            // symlink_status looks at the entry itself, so a leftover socket file is noticed even
            // though nobody listens on it.
            socketPresentAtLaunch = fs::exists(fs::symlink_status(path));
            std::thread([this, path, delay] {
                std::this_thread::sleep_for(delay);
                std::lock_guard lock(agentsMutex);
                agents.push_back(std::make_unique<FakeAgent>(path, bundle, modified));
            }).detach();
        };
    }
    void TearDown() override {
        // Give the agents' threads their time, then end the agents before the directory goes.
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(agentsMutex);
        agents.clear();
    }

    PrivateDirectory scratch;
    std::string bundle, socket;
    double modified = 0;
    std::atomic<int> launches{0};
    std::atomic<bool> socketPresentAtLaunch{false};
    // Guards agents, which the detached launch threads fill while the test's own thread clears it.
    std::mutex agentsMutex;
    std::vector<std::unique_ptr<FakeAgent>> agents;
};

TEST_F(AppAgentLaunchTest, ALeftoverSocketFileIsRemovedBeforeTheLaunch) {
    {
        ListeningSocket leftover = listenOnLocalSocket(socket);  // closed: the file stays, nobody listens
    }
    ASSERT_TRUE(fs::exists(fs::symlink_status(socket)));
    // Binding to a path that already exists fails, so the new agent could not listen if the dead
    // file were still there.
    auto client = connectOrLaunchAgent(socket, bundle, launcher());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(launches.load(), 1);
    EXPECT_FALSE(socketPresentAtLaunch.load());
    EXPECT_TRUE(client->isCurrentAgent(bundle));
}

TEST_F(AppAgentLaunchTest, ACurrentAgentIsUsedAndAStaleOrForeignOneReplaced) {
    struct Case {
        std::string bundle;
        // Seconds added to the executable's modification time to give the old agent's start: -2.0
        // means the executable changed 2 s after that agent began.
        double startOffset;
        bool replaced;
    };
    const Case cases[] = {
        {"", -0.3, false},   // executable changed 0.3 s after the start: still current
        {"", -2.0, true},    // changed 2 s after: stale
        {"/opt/Other.app", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startOffset);
        launches = 0;
        // This agent is live and listening, so whether it is replaced depends on what it reports
        // and not on a failed connection.
        auto old = std::make_unique<FakeAgent>(socket, c.bundle.empty() ? bundle : c.bundle, modified + c.startOffset);
        auto client = connectOrLaunchAgent(socket, bundle, launcher());
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(launches.load(), c.replaced ? 1 : 0);
        EXPECT_EQ(old->toldToTerminate(), c.replaced);
        EXPECT_TRUE(client->isCurrentAgent(bundle));
        // The client hangs up first, then the old agent and any launched one end, and the socket
        // file goes last. The next row needs the path free, or it would meet an agent of this one.
        client.reset();
        old.reset();
        std::lock_guard lock(agentsMutex);
        agents.clear();
        std::error_code error;
        // The file may be gone already; the error code keeps that from throwing.
        fs::remove(socket, error);
    }
}

TEST_F(AppAgentLaunchTest, ClientsStartingAtOnceLeaveOneAgent) {
    std::vector<std::thread> clients;
    std::atomic<int> connected{0};
    for (int i = 0; i < 6; ++i) {
        clients.emplace_back([&] {
            // The delay of 200 ms keeps the gap open between the launch and the first moment the
            // socket answers. Clients that did not wait for each other would each find no agent
            // and launch one, and the count below would be more than 1.
            if (connectOrLaunchAgent(socket, bundle, launcher(200ms))) connected++;
        });
    }
    for (auto& thread : clients) thread.join();
    EXPECT_EQ(connected.load(), 6);
    EXPECT_EQ(launches.load(), 1);
}

// Connections that fill the queue of a listener that never accepts, as a stopped agent's does.
std::vector<FileDescriptor> fillQueue(const std::string& path) {
    std::vector<FileDescriptor> queued;
    for (int i = 0; i < 64; ++i) {
        auto connection = connectLocalSocketWithin(path, 0);
        if (!connection.descriptor.valid()) break;
        queued.push_back(std::move(connection.descriptor));
    }
    return queued;
}

TEST_F(AppAgentLaunchTest, AWedgedAgentIsReplacedWithoutWaitingOnIt) {
    // Cases: an agent whose queue is full (it accepts nothing), and one that still has room in its
    // queue but never answers who it is.
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "queue full" : "never answers");
        launches = 0;
        ListeningSocket wedged = listenOnLocalSocket(socket);
        std::vector<FileDescriptor> queued;
        if (full) {
            queued = fillQueue(socket);
            auto refused = connectLocalSocketWithin(socket, 50);
            EXPECT_FALSE(refused.descriptor.valid());
            EXPECT_TRUE(refused.busy);
        }
        auto started = std::chrono::steady_clock::now();
        auto pending = std::async(std::launch::async, [&] { return connectOrLaunchAgent(socket, bundle, launcher()); });
        if (pending.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "the client still waits on the wedged agent";
            wedged.descriptor.reset();  // lets the blocked connect fail, so the test can end
            pending.wait();
            return;
        }
        auto client = pending.get();
        ASSERT_NE(client, nullptr);
        EXPECT_TRUE(client->isCurrentAgent(bundle));
        EXPECT_EQ(launches.load(), 1);
        // One quick answer's wait at most, not one per check.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 9s);
        client.reset();
        std::lock_guard lock(agentsMutex);
        agents.clear();
        std::error_code error;
        fs::remove(socket, error);
    }
}

TEST(AppAgentListenerBound, ConnectionsOverTheBoundAreRefusedWithAnError) {
    PrivateDirectory scratch;
    std::string path = scratch.path + "/bound.sock";
    AppAgentSocketListener listener(path, 2);
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    listener.start([&](FileDescriptor connection) {
        {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        }
        AgentLineReader reader(connection.get(), 1000);
        if (reader.readLine(5s, 1s).status == AgentLineReader::Status::line) {
            writeAgentLine(connection.get(), R"({"ok":true})", 1s);
        }
    });
    std::vector<std::unique_ptr<AppAgentSocketClient>> held;
    for (int i = 0; i < 2; ++i) held.push_back(AppAgentSocketClient::connect(path));
    for (int i = 0; i < 100 && listener.activeConnections() < 2; ++i) std::this_thread::sleep_for(10ms);
    auto third = AppAgentSocketClient::connect(path);
    ASSERT_NE(third, nullptr);
    try {
        third->request(appAgentInfoRequest(), 5s);
        ADD_FAILURE() << "a third connection was served";
    } catch (const ComputerUseError& error) {
        EXPECT_EQ(error.description(),
                  "The app agent serves 2 connections already; try again once one of them ends.");
    }
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    for (auto& client : held) EXPECT_EQ(client->request(appAgentInfoRequest(), 5s).value("ok", false), true);
    for (int i = 0; i < 100 && listener.activeConnections() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(listener.activeConnections(), 0u);
}

TEST_F(AppAgentLaunchTest, AnAgentServingAllItCanIsNotReplaced) {
    auto busy = std::make_unique<FakeAgent>(socket, bundle, modified);
    // Idle sessions hold every connection the agent serves.
    std::vector<FileDescriptor> sessions;
    for (size_t i = 0; i < AppAgentSocketListener::maxServedConnections; ++i)
        sessions.push_back(connectLocalSocket(socket));
    ASSERT_TRUE(busy->awaitServing(AppAgentSocketListener::maxServedConnections));
    try {
        connectOrLaunchAgent(socket, bundle, launcher());
        ADD_FAILURE() << "a client was served over the bound";
    } catch (const ComputerUseError& error) {
        EXPECT_EQ(error.description(), "The app agent serves 64 connections already; try again once one of them ends.");
    }
    EXPECT_EQ(launches.load(), 0);
    EXPECT_FALSE(busy->toldToTerminate());
    sessions.pop_back();
    ASSERT_TRUE(busy->awaitServing(AppAgentSocketListener::maxServedConnections - 1));
    EXPECT_NE(connectOrLaunchAgent(socket, bundle, launcher()), nullptr);
    EXPECT_EQ(launches.load(), 0);
}

TEST_F(AppAgentLaunchTest, AnAgentThatNeverListensTimesOut) {
    auto started = std::chrono::steady_clock::now();
    try {
        // A launcher that does nothing looks like an agent that died at its start.
        connectOrLaunchAgent(socket, bundle, [](const std::string&) {});
        FAIL() << "connected to nothing";
    } catch (const ComputerUseError& error) {
        EXPECT_EQ(error.description(), "Timed out waiting for Tactory.app agent to start.");
    }
    // The wait is real, so this test takes at least 10 s. The steady clock keeps a change of the
    // system time from disturbing the measurement.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace tactory
