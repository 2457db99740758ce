// The pure parts of the app agent: socket names, the request and response codec, the staleness
// rule, the socket directory's checks and the arguments a forwarded call carries.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "AppAgentIdentity.h"
#include "AppAgentProtocol.h"
#include "AppAgentProxy.h"
#include "AppAgentSocketDirectory.h"
#include "AppAgentSocketName.h"
#include "ComputerUseError.h"
#include "TactoryCLI.h"

namespace tactory {
namespace {

using nlohmann::json;

// Calls the building blocks of the app agent with fixed inputs and compares exact results, with no
// agent running. Requests are encoded as the client sends them and decoded as the agent reads
// them; response lines are then turned into JSON, or into output and an exit code. Around that
// exchange stand the rules that decide where the socket lives, whether its directory and file are
// acceptable, and whether an agent already running may be used. Refusals are checked by their
// message, as the caller sees them, and many tests walk a table with one case per row.
TEST(AppAgentSocketName, SHA256MatchesTheStandardVectors) {
    // The third input is 56 bytes long: with the padding byte and the 8-byte length it needs 65
    // bytes, one more than a 64-byte block, so the padding spills into a second block. The last
    // one runs through many blocks.
    const std::pair<std::string, std::string> vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The size labels a failure, because printing the input would put a million letters in the
    // log.
    for (const auto& [input, digest] : vectors) EXPECT_EQ(sha256Hex(input), digest) << input.size();
}

TEST(AppAgentSocketName, NamespacesGiveStableDistinctNames) {
    // A missing, an empty and a blank name all mean no namespace, which gives the plain file name.
    const std::optional<std::string> plain[] = {std::nullopt, "", " \t\n"};
    for (const auto& name : plain) EXPECT_EQ(tactoryAppAgentSocketFileName(name), "tactory-agent.sock");

    // The first 16 digits of SHA-256("ci-run-1").
    std::string named = tactoryAppAgentSocketFileName("ci-run-1");
    EXPECT_EQ(named, "tactory-agent-" + sha256Hex("ci-run-1").substr(0, 16) + ".sock");
    // White space around the name is trimmed before hashing, so a stray newline does not lead to a
    // different agent.
    EXPECT_EQ(tactoryAppAgentSocketFileName("  ci-run-1\n"), named);
    EXPECT_NE(tactoryAppAgentSocketFileName("ci-run-2"), named);
    // The name reaches the file name only as a hash, so slashes, ".." and letters outside ASCII
    // cannot change the path or its length.
    for (const char* name : {"ci-run-1", "x", "日本語の名前", "a/b/../c"}) {
        std::string file = tactoryAppAgentSocketFileName(std::string(name));
        // 14 characters of "tactory-agent-", 16 hex digits and 5 of ".sock". The fixed length
        // matters because a Unix socket path has to fit the small sun_path field.
        EXPECT_EQ(file.size(), 35u);
        EXPECT_TRUE(std::regex_match(file, std::regex("tactory-agent-[0-9a-f]{16}\\.sock"))) << file;
    }

    // The trailing slash of the directory is not doubled.
    EXPECT_EQ(tactoryAppAgentSocketPath("/run/user/1000/", std::nullopt), "/run/user/1000/tactory-agent.sock");
    // The lock and the log take the socket's path with another extension, so each namespace has
    // its own pair.
    EXPECT_EQ(tactoryAppAgentLockPath("/run/user/1000/tactory-agent.sock"), "/run/user/1000/tactory-agent.lock");
    EXPECT_EQ(tactoryAppAgentLogPath("/run/user/1000/tactory-agent.sock"), "/run/user/1000/tactory-agent.log");
}

TEST(AppAgentSocketDirectory, TheSessionDirectoryOrAPerUserOneInTheTemporaryDirectory) {
    using Choice = AppAgentSocketDirectoryChoice;
    // The second member says whether the directory is to be created. A session directory has to
    // exist already; the per-user one is made on demand.
    EXPECT_EQ(appAgentSocketDirectoryChoice("/run/user/1000", "/var/tmp", 1000), (Choice{"/run/user/1000", false}));
    EXPECT_EQ(appAgentSocketDirectoryChoice(std::nullopt, std::nullopt, 1000), (Choice{"/tmp/tactory-1000", true}));
    // A relative session directory counts as none. The temporary directory is then used without
    // its trailing slash, and the uid is appended: "/var/tmp/" and 7 give "/var/tmp/tactory-7".
    EXPECT_EQ(appAgentSocketDirectoryChoice("relative", "/var/tmp/", 7), (Choice{"/var/tmp/tactory-7", true}));
    // A relative temporary directory is passed over too, which leaves /tmp.
    EXPECT_EQ(appAgentSocketDirectoryChoice("", "tmp", 7), (Choice{"/tmp/tactory-7", true}));
}

TEST(AppAgentSocketDirectory, OnlyAPrivateDirectoryAndSocketOfThisUserAreTrusted) {
    // Builds the stat result by hand, so that any owner, type and mode can be tried without root
    // or real files.
    auto status = [](mode_t mode, uid_t uid) {
        struct stat result {};
        result.st_mode = mode;
        result.st_uid = uid;
        return result;
    };
    struct Case {
        struct stat status;
        // No value means accepted. The socket table below uses the same field for its own
        // messages.
        std::optional<std::string> directoryProblem;
    };
    // Each refused row breaks one rule. The link row has mode 0777 as well, yet the message names
    // the type, so the type is checked before the mode. Root's directory is refused like that of
    // any other user.
    const Case directories[] = {
        {status(S_IFDIR | 0700, 1000), std::nullopt},
        {status(S_IFDIR | 0750, 1000), "The app-agent socket directory /d has mode 0750; only its owner may enter it (0700)."},
        {status(S_IFDIR | 01777, 1000), "The app-agent socket directory /d has mode 1777; only its owner may enter it (0700)."},
        {status(S_IFDIR | 0700, 0), "The app-agent socket directory /d belongs to uid 0, not to this user (uid 1000)."},
        {status(S_IFLNK | 0777, 1000), "The app-agent socket directory /d is not a directory."},
    };
    for (const auto& c : directories) EXPECT_EQ(privateDirectoryProblem("/d", c.status, 1000), c.directoryProblem);

    // The last row has the right owner and mode, so it is refused for its type alone.
    const Case sockets[] = {
        {status(S_IFSOCK | 0600, 1000), std::nullopt},
        {status(S_IFSOCK | 0666, 1000), "The app-agent socket /s has mode 0666; only its owner may use it (0600)."},
        {status(S_IFSOCK | 0600, 1001), "The app-agent socket /s belongs to uid 1001, not to this user (uid 1000)."},
        {status(S_IFREG | 0600, 1000), "The app-agent socket /s is not a socket."},
    };
    for (const auto& c : sockets) EXPECT_EQ(privateSocketProblem("/s", c.status, 1000), c.directoryProblem);
}

TEST(AppAgentProtocol, RequestsCarryTheTactorySettingsOnly) {
    // "TACTORY_X=a=b" is split at the first equals sign, which leaves "a=b" as the value.
    // TACTORYNOT lacks the underscore of the prefix and is dropped along with HOME. The null
    // pointer ends the array, as in environ.
    const char* environment[] = {"TACTORY_VISUAL_CURSOR=0", "HOME=/root", "TACTORY_X=a=b", "TACTORYNOT=1", nullptr};
    auto configuration = TactoryConfiguration::fromEnvironment(environment);
    // Members come out in alphabetical order because the JSON library keeps object keys sorted;
    // the comparison of whole strings relies on that.
    EXPECT_EQ(encodeAppAgentRequest(appAgentCLIRequest({"snapshot", "Notes"}, configuration)),
              R"({"arguments":["snapshot","Notes"],"environment":{"TACTORY_VISUAL_CURSOR":"0","TACTORY_X":"a=b"},"kind":"cli"})");
    // The MCP line travels as a JSON string inside the request: its quotes are escaped and its
    // slash is left as it is.
    EXPECT_EQ(encodeAppAgentRequest(appAgentMCPRequest("{\"a\":\"/\"}", {})),
              R"({"environment":{},"kind":"mcp","line":"{\"a\":\"/\"}"})");
    EXPECT_EQ(encodeAppAgentRequest(appAgentInfoRequest()), R"({"kind":"agentInfo"})");
    EXPECT_EQ(encodeAppAgentRequest(appAgentTerminateRequest()), R"({"kind":"terminate"})");
    try {
        // The byte 0xff cannot occur in UTF-8. The encoder reports that as a ComputerUseError with
        // a message of its own, not as the JSON library's exception.
        encodeAppAgentRequest(appAgentMCPRequest("\xff", {}));
        FAIL() << "encoded text that is not UTF-8";
    } catch (const ComputerUseError& error) {
        EXPECT_EQ(error.description(), "Failed to encode app-agent request.");
    }
}

TEST(AppAgentProtocol, TheAgentDecodesEachKindAndNamesWhatItRefuses) {
    struct Case {
        std::string line;
        std::string error;  // empty: decoded
    };
    // A request that is no object, or whose kind is missing or not a string, gets the general
    // message. Only a kind that is a string can be named in the answer.
    const Case refused[] = {
        {"[1]", "Invalid app-agent request"},
        {R"({"kind":3})", "Invalid app-agent request"},
        {R"({"arguments":[]})", "Invalid app-agent request"},
        {R"({"kind":"reboot"})", "Unknown app-agent request kind: reboot"},
    };
    for (const auto& c : refused) {
        auto decoded = decodeAppAgentRequest(c.line);
        // Decoding yields either a request or the text of the refusal, so the alternative held
        // tells the two apart.
        ASSERT_TRUE(std::holds_alternative<std::string>(decoded)) << c.line;
        EXPECT_EQ(std::get<std::string>(decoded), c.error);
    }
    auto notJSON = decodeAppAgentRequest("not json");
    ASSERT_TRUE(std::holds_alternative<std::string>(notJSON));
    EXPECT_TRUE(std::get<std::string>(notJSON).starts_with("Invalid JSON: ")) << std::get<std::string>(notJSON);

    // If the line were refused, std::get would throw and fail the test here.
    auto cli = std::get<AppAgentRequest>(decodeAppAgentRequest(
        R"({"kind":"cli","arguments":["list-apps"],"environment":{"TACTORY_A":"1","PATH":"/evil"}})"));
    EXPECT_EQ(cli.kind, AppAgentRequest::Kind::cli);
    EXPECT_EQ(cli.arguments, std::vector<std::string>{"list-apps"});
    // The agent filters the environment itself when decoding, so PATH is dropped even though this
    // line did not come from the client's encoder.
    EXPECT_EQ(cli.configuration.values(), (TactoryConfiguration::Values{{"TACTORY_A", "1"}}));

    // Members of the wrong shape count as absent.
    auto loose = std::get<AppAgentRequest>(
        decodeAppAgentRequest(R"({"kind":"cli","arguments":["a",1],"environment":{"TACTORY_A":"1","TACTORY_B":2}})"));
    // One wrong element discards the whole list: "a" is not kept beside the 1, and TACTORY_A is
    // not kept beside the numeric TACTORY_B. A command is thus not run with half its arguments.
    EXPECT_TRUE(loose.arguments.empty());
    EXPECT_TRUE(loose.configuration.values().empty());
    auto mcp = std::get<AppAgentRequest>(decodeAppAgentRequest(R"({"kind":"mcp","line":7})"));
    EXPECT_EQ(mcp.kind, AppAgentRequest::Kind::mcp);
    // The request is still accepted, with an empty line in place of the number.
    EXPECT_EQ(mcp.line, "");
}

TEST(AppAgentProtocol, TheClientDecodesResponsesAndTheirFailures) {
    struct Case {
        // No value stands for a connection that ended before a line arrived.
        std::optional<std::string> line;
        std::string error;
    };
    // JSON that is not an object is reported like a closed connection, while an error sent by the
    // agent passes through word for word.
    const Case failures[] = {
        {std::nullopt, "Tactory.app agent closed the connection."},
        {"[]", "Tactory.app agent closed the connection."},
        {R"("text")", "Tactory.app agent closed the connection."},
        {R"({"error":"Unknown app-agent request kind: x"})", "Unknown app-agent request kind: x"},
        {"{", "Invalid JSON: "},
    };
    for (const auto& c : failures) {
        try {
            decodeAppAgentResponse(c.line);
            // ADD_FAILURE records the row and goes on; FAIL would leave the test and skip the
            // remaining rows.
            ADD_FAILURE() << c.line.value_or("(none)");
        } catch (const ComputerUseError& error) {
            EXPECT_TRUE(error.description().starts_with(c.error)) << error.description();
        }
    }
    // An "error" that is not a string does not count as a failure, and the response is returned
    // whole.
    EXPECT_EQ(decodeAppAgentResponse(R"({"ok":true,"error":5})"), json::parse(R"({"ok":true,"error":5})"));

    struct Outcome {
        std::string response;
        CLIProxyResponse expected;
    };
    // Only an integer from 0 to 255 is taken as the exit code; anything else becomes 1.
    // 18446744073709551615 is 2^64 - 1, which would turn into -1 in a signed 64-bit integer, and
    // 1e300 fits no integer type. Output members that are not strings read as empty.
    const Outcome outcomes[] = {
        {R"({"stdout":"a\n","stderr":"b\n","exitCode":0})", {"a\n", "b\n", 0}},
        {R"({"stdout":"a\n"})", {"a\n", "", 1}},  // no exit code is a failure even without stderr
        {R"({"stdout":5,"stderr":null,"exitCode":"0"})", {"", "", 1}},
        {R"({"exitCode":255})", {"", "", 255}},
        {R"({"exitCode":256})", {"", "", 1}},  // would read as 0 once truncated to an exit status
        {R"({"exitCode":-1})", {"", "", 1}},
        {R"({"exitCode":1e300})", {"", "", 1}},
        {R"({"exitCode":18446744073709551615})", {"", "", 1}},
    };
    for (const auto& c : outcomes) EXPECT_EQ(cliProxyResponse(json::parse(c.response)), c.expected) << c.response;
}

TEST(AppAgentProtocol, AResponseThatCannotBeWrittenBecomesAnErrorResponse) {
    EXPECT_EQ(encodeAppAgentResponse(json{{"response", "a/b"}}), R"({"response":"a/b"})");
    // 0xc3 opens a two-byte sequence and "(" cannot continue it. Unlike the request encoder this
    // one does not throw: the error takes the place of the whole response, so the client still
    // gets a line to read.
    EXPECT_EQ(encodeAppAgentResponse(json{{"stdout", "\xc3("}}),
              R"({"error":"Unable to encode the app-agent response: it holds text that is not UTF-8."})");
}

TEST(AppAgentIdentity, AnAgentIsCurrentForItsBundleUnlessItsExecutableChangedLater) {
    const double start = 1700000000.0;
    const std::map<std::string, std::string> desktop{{"DISPLAY", ":0"}};
    // Takes JSON values rather than strings and numbers, so a row can report a null bundle or a
    // time of the wrong type.
    auto info = [&](json bundle, json time, json onDesktop = {{"DISPLAY", ":0"}}) {
        return json{{"bundleURL", bundle}, {"processStartTime", time}, {"desktop", onDesktop}};
    };
    struct Case {
        json info;
        std::optional<double> modified;
        bool current;
    };
    // The first five rows fix the staleness rule: an executable changed up to 0.5 s after the
    // agent's start still counts as unchanged, one changed 2 s after does not, and one older than
    // the agent is fine. The exact margin lies between those two and is not fixed here. A report
    // that lacks the start time or the desktop is refused even when there is no date to compare.
    const Case cases[] = {
        {info("/opt/Tactory.app", start), start + 0.3, true},
        {info("/opt/Tactory.app", start), start + 0.5, true},
        {info("/opt/Tactory.app", start), start + 2.0, false},
        {info("/opt/Tactory.app", start), start - 100, true},
        {info("/opt/Tactory.app", start), std::nullopt, true},  // no executable or no date: current
        {info("/opt/Other.app", start), start, false},
        {info(nullptr, start), start, false},
        {info("/opt/Tactory.app", "1700000000"), start, false},
        {json{{"bundleURL", "/opt/Tactory.app"}}, std::nullopt, false},
        // Another desktop: another display, none, or a simulated one.
        {info("/opt/Tactory.app", start, {{"DISPLAY", ":99"}}), start, false},
        {info("/opt/Tactory.app", start, json::object()), start, false},
        {info("/opt/Tactory.app", start, {{"DISPLAY", ":0"}, {"TACTORY_SIM_DESKTOP", "/d.json"}}), start, false},
        {json{{"bundleURL", "/opt/Tactory.app"}, {"processStartTime", start}}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // The expected bundle is written with a trailing "/.", while the agents report it without,
        // so paths have to be normalized before they are compared.
        EXPECT_EQ(isCurrentAppAgent(c.info, "/opt/Tactory.app/.", c.modified, desktop), c.current) << c.info;
    }
    const char* environment[] = {"DISPLAY=:1", "HOME=/root", "TACTORY_SIM_DESKTOP=/a.json", "AT_SPI_BUS_ADDRESS=unix:x", nullptr};
    // HOME is left out: only the variables that tell one desktop from another are kept, and a
    // changed HOME does not make an agent stale.
    EXPECT_EQ(appAgentDesktopEnvironment(environment),
              (std::map<std::string, std::string>{{"AT_SPI_BUS_ADDRESS", "unix:x"}, {"DISPLAY", ":1"}, {"TACTORY_SIM_DESKTOP", "/a.json"}}));
}

TEST(AppAgentIdentity, AnAgentReportsItsBundleExecutableAndStartTime) {
    // The start time is handed in and reported unchanged. The other members depend on where the
    // test program lies, so only their types are checked.
    auto identity = currentAppAgentIdentity(12.5);
    auto response = appAgentInfoResponse(identity);
    EXPECT_EQ(response["processStartTime"], 12.5);
    EXPECT_TRUE(response["bundleURL"].is_string());
    EXPECT_TRUE(response["executableURL"].is_string());
    EXPECT_TRUE(response["bundleIdentifier"].is_string());
    EXPECT_TRUE(response["desktop"].is_object());
    EXPECT_EQ(response.size(), 5u);
}

TEST(AppAgentProxy, AForwardedCallCarriesItsFilesInline) {
    std::string file = ::testing::TempDir() + "/tactory-forwarded-args.json";
    std::ofstream(file) << R"({"app":"Notes"})";
    // The proxy gets both the parsed command and the raw arguments, made from the same list, so
    // the two cannot disagree.
    auto forwarded = [](const std::vector<std::string>& arguments) {
        return MacOSAppAgentProxy::forwardedArguments(parseTactoryCLI(arguments), arguments);
    };
    // The option is renamed along with its value: --args-file and a path become --args and the
    // file's text. The other arguments keep their places.
    EXPECT_EQ(forwarded({"call", "get_app_state", "--args-file", file}),
              (std::vector<std::string>{"call", "get_app_state", "--args", R"({"app":"Notes"})"}));
    // The text is copied as it stands. A single object goes out under --calls here, so forwarding
    // does not judge whether the content suits the option.
    EXPECT_EQ(forwarded({"call", "--sleep", "0", "--calls-file", file}),
              (std::vector<std::string>{"call", "--sleep", "0", "--calls", R"({"app":"Notes"})"}));
    // An option's value is never read as an option.
    EXPECT_EQ(forwarded({"call", "t", "--args", "--args-file"}), (std::vector<std::string>{"call", "t", "--args", "--args-file"}));
    EXPECT_EQ(forwarded({"snapshot", "Notes"}), (std::vector<std::string>{"snapshot", "Notes"}));
    try {
        // The file is read while the arguments are being prepared, so a missing one is reported on
        // the caller's side with the system's reason, and the error names the command whose help
        // applies.
        forwarded({"call", "t", "--args-file", "/nonexistent/args.json"});
        FAIL() << "read a missing file";
    } catch (const TactoryCLIError& error) {
        EXPECT_EQ(error.message(), "Unable to read JSON file /nonexistent/args.json: No such file or directory");
        EXPECT_EQ(error.helpCommand(), "call");
    }
    std::remove(file.c_str());
}

}  // namespace
}  // namespace tactory
