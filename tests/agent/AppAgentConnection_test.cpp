// The agent's handling of requests over a simulated desktop: every kind, every refusal, and the
// settings each request carries.

#include <gtest/gtest.h>

#include <cstdlib>

#include "AppAgentConnection.h"
#include "Platform.h"
#include "SimPlatform.h"
#include "TactoryHelpText.h"

namespace tactory {
namespace {

using nlohmann::json;

class AppAgentConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform = makeSimPlatformFromFile(TACTORY_TESTS_DIR "/desktops/tiny.json");
        host = defaultAppAgentHost(AppAgentIdentity{"com.brenwick.tactory", "/opt/Tactory.app", "/opt/x", 1234.5, {}},
                                   *platform);
        auto makeService = host.makeService;
        host.makeService = [this, makeService](const TactorySettings& settings) {
            servicesMade.push_back(settings);
            return makeService(settings);
        };
    }

    // Sends a request without an "environment" member, as JSON text, so parsing and dispatch are
    // exercised along with the command itself.
    json cli(AppAgentConnection& connection, std::vector<std::string> arguments) {
        return connection.handle(json{{"kind", "cli"}, {"arguments", arguments}}.dump());
    }

    std::unique_ptr<Platform> platform;
    AppAgentHost host;
    std::vector<TactorySettings> servicesMade;
};

TEST_F(AppAgentConnectionTest, RequestsThatAreNotUnderstoodGetAnErrorAndTheConnectionGoesOn) {
    AppAgentConnection connection(host);
    auto refused = connection.handle("{not json");
    ASSERT_TRUE(refused["error"].is_string());
    // Only the prefix is fixed, since the rest of the message comes from the JSON parser.
    EXPECT_TRUE(refused["error"].get<std::string>().starts_with("Invalid JSON: ")) << refused;
    EXPECT_EQ(connection.handle("[]"), (json{{"error", "Invalid app-agent request"}}));
    EXPECT_EQ(connection.handle(R"({"kind":"launch"})"), (json{{"error", "Unknown app-agent request kind: launch"}}));

    auto info = connection.handle(R"({"kind":"agentInfo"})");
    EXPECT_EQ(info, json::parse(R"({"bundleIdentifier":"com.brenwick.tactory","bundleURL":"/opt/Tactory.app",
                                    "executableURL":"/opt/x","processStartTime":1234.5,"desktop":{}})"));
    // The start time is the agent's, fixed at its start: every answer reports the same.
    EXPECT_EQ(connection.handle(R"({"kind":"agentInfo"})")["processStartTime"], 1234.5);
    // Read before and after the request, so the flag is shown to come from "terminate" and not
    // from the lines handled earlier.
    EXPECT_FALSE(connection.terminationRequested());
    EXPECT_EQ(connection.handle(R"({"kind":"terminate"})"), (json{{"ok", true}}));
    EXPECT_TRUE(connection.terminationRequested());
}

TEST_F(AppAgentConnectionTest, CommandLinesRunAsTheCommandLineWouldRunThem) {
    AppAgentConnection connection(host);
    struct Case {
        std::vector<std::string> arguments;
        std::string standardOutput;
        std::string standardError;
        int exitCode;
    };
    const std::string unsupported = "Unsupported proxied command.\n";
    const Case cases[] = {
        {{"help"}, "", unsupported, 1},
        {{"version"}, "", unsupported, 1},
        {{"mcp"}, "", unsupported, 1},
        {{"turn-ended"}, "", unsupported, 1},
        {{}, "", "", 0},  // the start without a command, with both permissions granted
        {{"doctor"}, "Permissions: accessibility=granted, screenRecording=granted\n", "", 0},
        {{"list-apps"}, "Notes — com.example.notes [frontmost, running, last-used=2025-12-29, uses=12]\n", "", 0},
        {{"frobnicate"}, "", "Unknown command: frobnicate\n\n" + tactoryHelpText() + "\n", 1},
        {{"snapshot", "NoSuchApp"}, "", "appNotFound(\"NoSuchApp\")\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        auto response = cli(connection, c.arguments);
        // The whole object is compared, so a missing or an additional member fails the row too.
        EXPECT_EQ(response, (json{{"stdout", c.standardOutput}, {"stderr", c.standardError}, {"exitCode", c.exitCode}}));
    }
    // No "arguments" member is the empty command line.
    EXPECT_EQ(connection.handle(R"({"kind":"cli"})")["exitCode"], 0);

    // A failed tool call still prints its result on stdout: the failure shows as isError in that
    // JSON and as exit code 1.
    auto call = cli(connection, {"call", "no_such_tool"});
    EXPECT_EQ(call["exitCode"], 1);
    EXPECT_EQ(json::parse(call["stdout"].get<std::string>())["isError"], true);
    auto snapshot = cli(connection, {"snapshot", "Notes"});
    EXPECT_EQ(snapshot["exitCode"], 0);
    EXPECT_TRUE(snapshot["stdout"].get<std::string>().starts_with("App=com.example.notes (pid 101)\n")) << snapshot;
}

TEST_F(AppAgentConnectionTest, AnMCPSessionKeepsOneServiceAndEachRequestItsOwnSettings) {
    unsetenv("TACTORY_VISUAL_CURSOR");
    AppAgentConnection connection(host), other(host);
    auto mcp = [](AppAgentConnection& on, const std::string& line, json environment = json::object()) {
        return on.handle(json{{"kind", "mcp"}, {"line", line}, {"environment", environment}}.dump());
    };
    EXPECT_EQ(mcp(connection, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), (json{{"response", nullptr}}));
    EXPECT_EQ(mcp(connection, R"({"jsonrpc":"2.0","id":7,"method":"ping"})", {{"TACTORY_VISUAL_CURSOR", "0"}}),
              (json{{"response", R"({"id":7,"jsonrpc":"2.0","result":{}})"}}));
    auto state = mcp(connection,
                     R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"get_app_state","arguments":{"app":"Notes"}}})",
                     {{"TACTORY_DEBUG_INPUT_FALLBACKS", "1"}, {"PATH", "/elsewhere"}});
    auto reply = json::parse(state["response"].get<std::string>());
    EXPECT_EQ(reply["result"]["isError"], false) << reply;
    mcp(other, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");

    // One service for the whole session of each connection, made with the first line's settings.
    ASSERT_EQ(servicesMade.size(), 2u);
    EXPECT_TRUE(servicesMade[0].variables.values().empty());
    // The settings went with the request, never into the process environment.
    EXPECT_EQ(std::getenv("TACTORY_VISUAL_CURSOR"), nullptr);
    EXPECT_EQ(std::getenv("TACTORY_DEBUG_INPUT_FALLBACKS"), nullptr);

    // Each forwarded command line gets a service of its own under that request's settings.
    servicesMade.clear();
    connection.handle(R"({"kind":"cli","arguments":["list-apps"],"environment":{"TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS":"yes","HOME":"/x"}})");
    ASSERT_EQ(servicesMade.size(), 1u);
    EXPECT_EQ(servicesMade[0].variables.values(), (TactoryConfiguration::Values{{"TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS", "yes"}}));
    EXPECT_TRUE(servicesMade[0].globalPointerFallbacksAllowed);
}

}  // namespace
}  // namespace tactory

namespace tactory {
namespace {

TEST(AppAgentOnboarding, AMissingPermissionHasTheAgentShowTheWindowAndTheCommandReturn) {
    // Where the agent shows windows it shows the onboarding itself and the command returns with
    // the output alone; where it shows none, the response asks the client to show it; a window
    // that cannot show fails the command as it would in-process.
    auto platform = makeSimPlatformFromText(R"({"permissions": {"screenCapture": false}, "apps": []})");
    const std::string summary = "Permissions: accessibility=granted, screenRecording=missing\n";
    enum class Presenter { shows, absent, fails };
    struct Case {
        Presenter presenter;
        std::vector<std::string> arguments;
        json response;
        int presented;
    };
    const std::string noDisplay = "The permission onboarding window needs an X display.\n";
    const Case cases[] = {
        {Presenter::shows, {"doctor"}, {{"stdout", summary}, {"stderr", ""}, {"exitCode", 0}}, 1},
        {Presenter::shows, {}, {{"stdout", ""}, {"stderr", ""}, {"exitCode", 0}}, 1},
        {Presenter::absent, {"doctor"}, {{"stdout", summary}, {"stderr", ""}, {"exitCode", 0}, {"showOnboarding", true}}, 0},
        {Presenter::absent, {}, {{"stdout", ""}, {"stderr", ""}, {"exitCode", 0}, {"showOnboarding", true}}, 0},
        {Presenter::fails, {"doctor"}, {{"stdout", summary}, {"stderr", noDisplay}, {"exitCode", 1}}, 1},
        {Presenter::fails, {}, {{"stdout", ""}, {"stderr", noDisplay}, {"exitCode", 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments) + " presenter " + std::to_string(int(c.presenter)));
        AppAgentHost host = defaultAppAgentHost(AppAgentIdentity{"com.brenwick.tactory", "/opt/Tactory.app", "/opt/x", 1, {}},
                                                *platform);
        int presented = 0;
        if (c.presenter != Presenter::absent) {
            host.presentOnboarding = [&presented, fails = c.presenter == Presenter::fails] {
                ++presented;
                if (fails) throw PlatformUnavailableError("The permission onboarding window needs an X display.");
            };
        }
        AppAgentConnection connection(host);
        EXPECT_EQ(connection.handle(json{{"kind", "cli"}, {"arguments", c.arguments}}.dump()), c.response);
        EXPECT_EQ(presented, c.presented);
    }
}

}  // namespace
}  // namespace tactory
