/*
 * Exercises the line-based MCP server at three levels: single lines given to `handle`, whole
 * sessions driven through `run` with in-memory or descriptor-backed readers and writers, and the
 * real binary started as a child process. Requests and replies both travel as one JSON text per
 * line, so many checks parse a reply and compare it with a complete expected object. The fixture
 * gives each of its tests a fresh simulated desktop, service and server; the process tests go
 * through a helper that feeds standard input and collects standard output. The closing test covers
 * the reply made on behalf of a server that is gone.
 */
#include "MCPServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ComputerUseService.h"
#include "EmptyDesktop.h"
#include "JSONRPC.h"
#include "MCPTransport.h"

using nlohmann::json;
using namespace tactory;

namespace {

// Binary mode keeps the bytes as they are for exact comparisons. A file that cannot be opened
// yields an empty string, not an error, so a wrong path shows up later as a mismatch or a JSON
// parse exception.
std::string readTestFile(const std::string& name) {
    std::ifstream file(std::string(TACTORY_TESTS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class MCPServerTest : public ::testing::Test {
protected:
    // The reply to `line` parsed back, or null JSON when there is none.
    json reply(std::string_view line) {
        auto text = server.handle(line);
        if (!text) return json();
        // A line feed ends a message on the wire, so one inside a reply would split it in two for
        // the client.
        EXPECT_EQ(text->find('\n'), std::string::npos) << *text;
        return json::parse(*text);
    }

    // A failed tool call is a successful JSON-RPC response whose result carries `isError`, not an
    // `error` object. Callers compare the whole object, so an extra field in the reply fails the
    // test too.
    static json toolFailure(const json& id, const std::string& text) {
        return {{"jsonrpc", "2.0"},
                {"id", id},
                {"result", {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", true}}}};
    }

    // Declaration order matters here: the service refers to the desktop, and the server refers to
    // the service and, through its callback, to `turnsEnded`. Members are built top to bottom and
    // destroyed bottom to top, so each one outlives its users.
    std::unique_ptr<SimPlatform> desktop = tactory::testing::emptyDesktop();
    ComputerUseService service{*desktop};
    int turnsEnded = 0;
    StdioMCPServer server{service, [this] { ++turnsEnded; }};
};

}  // namespace

TEST_F(MCPServerTest, AnswersEachMessageKind) {
    struct Case {
        const char* line;
        const char* expected;  // nullptr: no reply
    };
    // The `jsonrpc` member is not required, and an id of whatever JSON type is echoed.
    // 18446744073709551615 is the largest unsigned 64-bit value and stays exact; the 30-digit id
    // does not fit and comes back as the nearest double, 1.2345678901234568e29. A missing id does
    // not silence the server: `ping` without one is answered with a null id, whereas a message
    // without a string `method` gets no reply at all.
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":"a","method":"ping"})", R"({"jsonrpc":"2.0","id":"a","result":{}})"},
        {R"({"jsonrpc":"2.0","method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
        {R"({"id":{"k":[1,"x"]},"method":"ping","params":[]})", R"({"jsonrpc":"2.0","id":{"k":[1,"x"]},"result":{}})"},
        {R"({"id":1e300,"method":"ping"})", R"({"jsonrpc":"2.0","id":1e300,"result":{}})"},
        {R"({"id":-1e300,"method":"ping"})", R"({"jsonrpc":"2.0","id":-1e300,"result":{}})"},
        {R"({"id":18446744073709551615,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"},
        {R"({"id":123456789012345678901234567890,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":1.2345678901234568e29,"result":{}})"},
        {"[1,2]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Invalid JSON-RPC payload"}})"},
        {R"("ping")", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Invalid JSON-RPC payload"}})"},
        {"42", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Invalid JSON-RPC payload"}})"},
        {R"({"id":3})", nullptr},
        {R"({"id":3,"method":5})", nullptr},
        {R"({"id":3,"result":{}})", nullptr},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", nullptr},
        {R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})",
         R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method not found: resources/list"}})"},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found: notifications/cancelled"}})"},
        {R"({"id":5,"method":"PING"})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found: PING"}})"},
        {R"({"id":5,"method":"a/b"})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found: a/b"}})"},
    };
    for (const auto& c : cases) {
        // "No reply" is null JSON on both sides, so one comparison covers answered and unanswered
        // lines.
        json expected = c.expected ? json::parse(c.expected) : json();
        EXPECT_EQ(reply(c.line), expected) << c.line;
    }
}

TEST_F(MCPServerTest, ToolFailuresAreResultsWithIsError) {
    struct Case {
        const char* line;
        json id;
        std::string text;
    };
    // Malformed parts count as absent: a numeric `name` or an array for `params` leads to the
    // empty tool name, and a string for `arguments` leads to the missing `app` message. -1e300 has
    // to be refused by a range check, because converting such a double to an integer type is
    // undefined behaviour in C++.
    const std::vector<Case> cases = {
        {R"({"id":9,"method":"tools/call"})", 9, "unsupportedTool(\"\")"},
        {R"({"id":"x","method":"tools/call","params":{"name":"zoom"}})", "x", "unsupportedTool(\"zoom\")"},
        {R"({"id":10,"method":"tools/call","params":{"name":7,"arguments":{}}})", 10, "unsupportedTool(\"\")"},
        {R"({"id":11,"method":"tools/call","params":[1]})", 11, "unsupportedTool(\"\")"},
        {R"({"id":12,"method":"tools/call","params":{"name":"get_app_state","arguments":"app=A"}})", 12,
         "Missing required argument: app"},
        {R"({"id":13,"method":"tools/call","params":{"name":"get_app_state","arguments":{"app":"A","max_tree_depth":-1e300}}})",
         13, "invalidArguments(\"max_tree_depth is outside the supported integer range\")"},
        {R"({"method":"tools/call","params":{"name":"click","arguments":{"app":"A","click_count":-1e300}}})", nullptr,
         "invalidArguments(\"click_count is outside the supported integer range\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(reply(c.line), toolFailure(c.id, c.text)) << c.line;
}

TEST_F(MCPServerTest, LinesThatAreNotJSONGetAToolFailureWithNullId) {
    // Several of these lines contain a readable `"id":1`, yet the reply has a null id because the
    // line is rejected as a whole. The last entry needs its explicit length: 24 visible characters
    // plus one NUL make 25, and without the length the string would stop before the NUL and be a
    // valid ping.
    const std::vector<std::string> lines = {
        "hello",
        R"({"id":1,"method":"ping")",
        R"({"id":1,"method":"ping"} trailing)",
        R"({"id":1,"method":"ping","x":1e400})",
        "{\"id\":1,\"method\":\"ping\",\"s\":\"\xFF\xFE\"}",
        "\xC3\x28",
        R"({"id":1,"method":"ping","s":"\ud800"})",
        std::string("{\"id\":1,\"method\":\"ping\"}\0", 25),
    };
    for (const auto& line : lines) {
        json answer = reply(line);
        ASSERT_TRUE(answer.is_object()) << line;
        EXPECT_EQ(answer["id"], nullptr) << line;
        EXPECT_EQ(answer["result"]["isError"], true) << line;
        std::string text = answer["result"]["content"][0]["text"];
        EXPECT_EQ(text.rfind("Invalid JSON: ", 0), 0u) << text;
    }
}

TEST_F(MCPServerTest, InitializeAnnouncesProtocolServerAndInstructions) {
    // The client asks for a version the server does not speak; the reply names the server's own
    // version instead of echoing the request.
    json answer = reply(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})");
    EXPECT_EQ(answer["id"], 0);
    const json& result = answer["result"];
    EXPECT_EQ(result["protocolVersion"], "2025-03-26");
    EXPECT_EQ(result["serverInfo"], (json{{"name", "tactory"}, {"version", "0.3.5"}}));
    EXPECT_EQ(result["capabilities"], json::parse(R"({"tools":{"listChanged":false}})"));
    // Compared byte for byte. The instructions do not end in a line feed, so an editor that adds
    // one to the expected file breaks this check.
    EXPECT_EQ(result["instructions"], readTestFile("mcp-client/expected-instructions.txt"));
    // Exactly the four members checked above; a new one in the result has to be added here as
    // well.
    EXPECT_EQ(result.size(), 4u);
    // Without params, and with params that are not an object, the answer is the same.
    EXPECT_EQ(reply(R"({"id":0,"method":"initialize"})"), answer);
    EXPECT_EQ(reply(R"({"id":0,"method":"initialize","params":"x"})"), answer);
}

TEST_F(MCPServerTest, InstructionsEndWithoutALineFeed) {
    const std::string& text = tactoryMCPInstructions();
    EXPECT_EQ(text.rfind("Computer Use tools let you interact with macOS apps", 0), 0u);
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.find("make sure you\xE2\x80\x99re understanding the user\xE2\x80\x99s request correctly."),
              std::string::npos);
}

TEST_F(MCPServerTest, ToolsListReturnsTheNineDefinitions) {
    json answer = reply(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"c"}})");
    EXPECT_EQ(answer["id"], 2);
    // The result must equal the entire expected file although a cursor was sent. The comparison
    // ignores key order inside objects but not the order of array elements.
    EXPECT_EQ(answer["result"], json::parse(readTestFile("mcp-client/expected-tools.json")));
}

TEST_F(MCPServerTest, RepliesKeepForwardSlashesUnescaped) {
    auto text = server.handle(R"({"id":"a/b","method":"tools/list"})");
    ASSERT_TRUE(text);
    // Looks at the raw text, because parsing would turn an escaped slash back into a plain one and
    // hide the difference. The prefix also requires `id` to be the first key.
    EXPECT_EQ(text->rfind(R"({"id":"a/b",)", 0), 0u);
    EXPECT_EQ(text->find("\\/"), std::string::npos);
}

TEST_F(MCPServerTest, TurnEndedResetsTheCursorWithoutReply) {
    EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","method":"notifications/turn-ended"})"), std::nullopt);
    // Neither an id nor unusable `params` changes the outcome: the callback runs and nothing is
    // sent back, which brings the count to 2.
    EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":1,"method":"notifications/turn-ended","params":5})"),
              std::nullopt);
    EXPECT_EQ(turnsEnded, 2);
    EXPECT_EQ(server.handle(R"({"method":"notifications/initialized"})"), std::nullopt);
    EXPECT_EQ(turnsEnded, 2);

    // An exception from the callback must not leave `handle`, or a notification could end the
    // session.
    StdioMCPServer throwing(service, [] { throw std::runtime_error("no main thread"); });
    EXPECT_EQ(throwing.handle(R"({"method":"notifications/turn-ended"})"), std::nullopt);
    // Built without a callback, the server has to cope with the same notification through its
    // default.
    StdioMCPServer withDefaultReset(service);
    EXPECT_EQ(withDefaultReset.handle(R"({"method":"notifications/turn-ended"})"), std::nullopt);
}

TEST_F(MCPServerTest, DeepNestingIsRefusedAsInvalidJSON) {
    const size_t limit = jsonRPCMaxNestingDepth;
    auto nestedId = [](size_t depth) {
        return R"({"method":"ping","id":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    // The message object itself is one level, so an id nested limit-1 deep is the deepest accepted.
    json accepted = reply(nestedId(limit - 1));
    ASSERT_TRUE(accepted.contains("result")) << accepted.dump().substr(0, 200);
    EXPECT_EQ(accepted["result"], json::object());

    // Starts at the first refused depth: an id nested `limit` deep plus the message object makes
    // limit + 1 levels. The far larger depths would exhaust the stack of code that recursed once
    // per level. The id is never read, hence the null one in the reply.
    for (size_t depth : {limit, size_t(100000), size_t(4000000)}) {
        json refused = reply(nestedId(depth));
        EXPECT_EQ(refused, toolFailure(nullptr, "Invalid JSON: arrays and objects nest deeper than " +
                                                    std::to_string(limit) + " levels"))
            << depth;
    }
    // Unbalanced openers alone, and brackets inside strings, are judged correctly.
    EXPECT_EQ(reply(std::string(1000000, '['))["id"], nullptr);
    // The text ends in an escaped quote and a brace. The escaped quote does not close the string,
    // so the brace after it is still text and the real depth is 1.
    std::string bracketsInString = R"({"method":"ping","id":")" + std::string(10000, '[') + R"(\"{"})";
    EXPECT_EQ(reply(bracketsInString)["result"], json::object());
}

TEST_F(MCPServerTest, HugeLinesAreHandledAndErrorTextsStayShort) {
    std::string big(8 * 1024 * 1024, 'x');
    EXPECT_EQ(reply(R"({"id":1,"method":"ping","params":{"blob":")" + big + R"("}})"),
              json::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));

    auto text = server.handle(R"({"id":1,"method":"ping","params":{"blob":")" + big);
    ASSERT_TRUE(text);
    // The line is cut off inside an 8 MiB string, so a reply below 1000 bytes shows that the parse
    // error does not quote the input.
    EXPECT_LT(text->size(), 1000u);
    EXPECT_EQ(json::parse(*text)["result"]["isError"], true);

    json answer = reply(R"({"id":2,"method":"tools/call","params":{"name":")" + big + R"("}})");
    // Only the parse error is kept short. An unknown tool name is returned in full, here all 8 MiB
    // of it.
    EXPECT_EQ(answer, toolFailure(2, "unsupportedTool(\"" + big + "\")"));
}

TEST_F(MCPServerTest, RunSkipsBlankLinesAndAnswersInOrder) {
    // Four of the eight lines are blank, among them a lone carriage return and the bytes E3 80 80,
    // which are the ideographic space U+3000. The last line mixes spaces and a no-break space with
    // an x, so it is not blank and earns a parse failure. With the notification silent, three
    // replies remain.
    MemoryLineReader reader({"", "   \t", "\xE3\x80\x80", R"({"id":1,"method":"ping"})",
                             R"({"method":"notifications/initialized"})", "\r", R"({"id":2,"method":"ping"})",
                             " \xC2\xA0 x"});
    MemoryLineWriter writer;
    EXPECT_EQ(server.run(reader, writer), StdioMCPServer::RunEnd::endOfInput);
    ASSERT_EQ(writer.lines.size(), 3u);
    EXPECT_EQ(json::parse(writer.lines[0])["id"], 1);
    EXPECT_EQ(json::parse(writer.lines[1])["id"], 2);
    EXPECT_EQ(json::parse(writer.lines[2])["result"]["isError"], true);

    MemoryLineReader empty({});
    MemoryLineWriter nothing;
    EXPECT_EQ(server.run(empty, nothing), StdioMCPServer::RunEnd::endOfInput);
    EXPECT_TRUE(nothing.lines.empty());
}

TEST_F(MCPServerTest, RunStopsWhenTheOutputIsGone) {
    struct ClosedWriter : MCPLineWriter {
        int attempts = 0;
        // Returning false tells `run` that the output is gone. It must stop there, so the second
        // request leads to no further attempt.
        bool writeLine(std::string_view) override {
            ++attempts;
            return false;
        }
    };
    MemoryLineReader reader({R"({"id":1,"method":"ping"})", R"({"id":2,"method":"ping"})"});
    ClosedWriter writer;
    EXPECT_EQ(server.run(reader, writer), StdioMCPServer::RunEnd::outputClosed);
    EXPECT_EQ(writer.attempts, 1);
}

TEST(FileDescriptorLineReader, SplitsOnLineFeedsAndDropsACarriageReturnBeforeOne) {
    // Three MiB and 7 bytes: long enough to need many reads, with an end that does not fall on a
    // round block boundary.
    std::string hugeLine(3 * 1024 * 1024 + 7, 'h');
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    };
    // A final line without a line feed is still returned, but a final line feed does not add an
    // empty line after it. A carriage return is dropped only directly before a line feed:
    // "x\ry\r\n\r" gives "x\ry" and then a lone "\r".
    const std::vector<Case> cases = {
        {"", {}},
        {"a\r\nb\n\nc", {"a", "b", "", "c"}},
        {"\n\n", {"", ""}},
        {"x\ry\r\n\r", {"x\ry", "\r"}},
        {"\xFF\xFE\n", {"\xFF\xFE"}},
        {hugeLine + "\n" + "tail\n", {hugeLine, "tail"}},
    };
    for (const auto& c : cases) {
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(c.input.data(), 1, c.input.size(), file);
        // The reader works on the descriptor beneath the stream, so the buffered bytes must reach
        // the file first, and the rewind then moves the shared offset back to the start.
        std::fflush(file);
        std::rewind(file);
        FileDescriptorLineReader reader(fileno(file));
        std::vector<std::string> lines;
        while (auto line = reader.readLine()) lines.push_back(*line);
        // Asking again after the end must give the same answer, not block or repeat the last line.
        EXPECT_EQ(reader.readLine(), std::nullopt);
        EXPECT_EQ(lines, c.lines) << c.input.substr(0, 20);
        std::fclose(file);
    }
    // Reading from an invalid descriptor fails, and the reader reports that as the end of input.
    FileDescriptorLineReader closed(-1);
    EXPECT_EQ(closed.readLine(), std::nullopt);
}

// Writes `text` to a temporary file and returns it rewound; the caller closes it.
FILE* fileHolding(const std::string& text) {
    FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    std::rewind(file);
    return file;
}

TEST(FileDescriptorLineReader, LinesLongerThanTheBoundComeBackEmptyAndMarked) {
    // With a bound of 10, "exactly10!" is just allowed and eleven z are not. A line that is too
    // long is consumed up to its line feed, so "after" arrives whole. The 70000 y have no line
    // feed, yet come back as one marked line, not several pieces.
    FILE* file = fileHolding("short\n" + std::string(25, 'x') + "\nexactly10!\n" + std::string(11, 'z') +
                             "\nafter\n" + std::string(70000, 'y'));
    FileDescriptorLineReader reader(fileno(file), 10);
    std::vector<std::pair<std::string, bool>> lines;
    while (auto line = reader.readLine()) lines.emplace_back(*line, reader.lastLineWasTooLong());
    std::fclose(file);
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, bool>>{
                         {"short", false}, {"", true}, {"exactly10!", false}, {"", true}, {"after", false}, {"", true}}));
}

TEST(MCPServerLines, ALineOverTheBoundGetsAnErrorAndTheSessionGoesOn) {
    auto desktop = tactory::testing::emptyDesktop();
    ComputerUseService service(*desktop);
    StdioMCPServer server(service);
    // The padding alone is as long as the bound, so the JSON around it pushes the line over. The
    // reader is created with its default bound.
    FILE* file = fileHolding(R"({"id":1,"method":"ping","params":{"pad":")" + std::string(maxMCPLineBytes, 'p') +
                             "\"}}\n" + R"({"id":2,"method":"ping"})" + "\n");
    FileDescriptorLineReader reader(fileno(file));
    MemoryLineWriter writer;
    EXPECT_EQ(server.run(reader, writer), StdioMCPServer::RunEnd::endOfInput);
    std::fclose(file);
    ASSERT_EQ(writer.lines.size(), 2u);
    auto refused = json::parse(writer.lines[0]);
    // The text of the long line was dropped, so its id of 1 is not known and the reply carries
    // null. The following ping is still answered under its own id.
    EXPECT_EQ(refused["id"], nullptr);
    EXPECT_EQ(refused["result"]["isError"], true);
    EXPECT_EQ(refused["result"]["content"][0]["text"], "The message is longer than 16 MiB and was not read.");
    EXPECT_EQ(json::parse(writer.lines[1])["id"], 2);
}

TEST(FileDescriptorLineWriter, WritesEachLineWithOneLineFeed) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    FileDescriptorLineWriter writer(fileno(file));
    EXPECT_TRUE(writer.writeLine(R"({"a":1})"));
    EXPECT_TRUE(writer.writeLine(""));
    // The writer moved the file offset that this stream shares, so reading has to start again from
    // the beginning.
    std::rewind(file);
    char buffer[64] = {};
    size_t count = std::fread(buffer, 1, sizeof buffer, file);
    EXPECT_EQ(std::string(buffer, count), "{\"a\":1}\n\n");
    std::fclose(file);
    FileDescriptorLineWriter closed(-1);
    EXPECT_FALSE(closed.writeLine("x"));
}

// The real binary, fed through its standard input.
namespace {

enum class StdinMode { file, closed };
enum class StdoutMode { file, closed, brokenPipe };

// `exitStatus` stays -1 unless the process ended by itself, and `signal` stays 0 unless a signal
// ended it. `lines` holds its standard output split at line feeds.
struct ProcessOutcome {
    bool exited = false;
    int exitStatus = -1;
    int signal = 0;
    std::vector<std::string> lines;
};

// Runs `tactory mcp` to its end and reports how it ended and what it printed. Input and output are
// temporary files, not pipes, so megabytes can pass either way without parent and child blocking
// each other on a full pipe. If the binary cannot be started, the child exits with 127, which the
// callers see as an unexpected exit status.
ProcessOutcome runBinaryMCP(const std::string& input, StdinMode stdinMode = StdinMode::file,
                            StdoutMode stdoutMode = StdoutMode::file) {
    FILE* in = std::tmpfile();
    FILE* out = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::fflush(in);
    std::rewind(in);
    int brokenPipe[2] = {-1, -1};
    // The default outcome says "not exited", so a failed setup fails the calling test.
    if (stdoutMode == StdoutMode::brokenPipe && ::pipe(brokenPipe) != 0) return {};

    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        // Inherited `TACTORY_` settings are left out so that the result does not depend on the
        // shell running the tests; the ones needed are added below.
        if (std::string_view(*variable).rfind("TACTORY_", 0) != 0) environment.emplace_back(*variable);
    }
    environment.emplace_back("TACTORY_DISABLE_APP_AGENT_PROXY=1");
    environment.emplace_back("TACTORY_VISUAL_CURSOR=0");
    // The small simulated desktop of the unit tests, so tool calls reach a real service and app.
    environment.emplace_back("TACTORY_SIM_DESKTOP=" TACTORY_TESTS_DIR "/desktops/tiny.json");
    // These pointers refer into the strings of `environment`, so they are collected only once it
    // is complete: a later addition could move the strings and leave them dangling. `execve` needs
    // the null at the end.
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string binary = TACTORY_BINARY;
    char mcp[] = "mcp";
    char* argv[] = {binary.data(), mcp, nullptr};

    // Everything that allocates memory is prepared before the fork, leaving the child little more
    // than descriptor calls and `execve`.
    pid_t pid = ::fork();
    if (pid == 0) {
        if (stdinMode == StdinMode::closed) {
            ::close(STDIN_FILENO);
        } else {
            ::dup2(fileno(in), STDIN_FILENO);
        }
        switch (stdoutMode) {
            case StdoutMode::file: ::dup2(fileno(out), STDOUT_FILENO); break;
            case StdoutMode::closed: ::close(STDOUT_FILENO); break;
            case StdoutMode::brokenPipe:
                ::dup2(brokenPipe[1], STDOUT_FILENO);
                ::close(brokenPipe[0]);
                ::close(brokenPipe[1]);
                break;
        }
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    // The parent must give up its copies as well. While it held the read end, the pipe would still
    // have a reader and the child's writes would succeed.
    if (brokenPipe[0] >= 0) {
        ::close(brokenPipe[0]);
        ::close(brokenPipe[1]);
    }
    ProcessOutcome outcome;
    int status = 0;
    // Polls every 10 ms, so that a child that hangs is killed after about a minute of sleeping and
    // the test fails instead of blocking the whole run.
    for (int waited = 0;; waited += 10) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (waited > 60000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "tactory mcp did not end within a minute";
            break;
        }
        ::usleep(10000);
    }
    // The exit status and the signal number are each meaningful only for their own way of ending,
    // so each is read behind its check.
    outcome.exited = WIFEXITED(status);
    outcome.exitStatus = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
    // offset now stands at the end of the output.
    std::rewind(out);
    std::string text;
    char buffer[65536];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, count);
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) outcome.lines.push_back(line);
    std::fclose(in);
    std::fclose(out);
    return outcome;
}

}  // namespace

TEST(MCPServerProcess, EmptyBlankOrClosedInputEndsAtOnceWithoutOutput) {
    struct Case {
        const char* name;
        std::string input;
        StdinMode mode;
    };
    const std::vector<Case> cases = {
        {"empty", "", StdinMode::file},
        {"blank lines", "\n  \n\t\r\n\n", StdinMode::file},
        {"closed", "", StdinMode::closed},
    };
    for (const auto& c : cases) {
        // Running out of input is a normal end with status 0, even if no request ever came.
        ProcessOutcome outcome = runBinaryMCP(c.input, c.mode);
        EXPECT_TRUE(outcome.exited) << c.name << " signal " << outcome.signal;
        EXPECT_EQ(outcome.exitStatus, 0) << c.name;
        EXPECT_TRUE(outcome.lines.empty()) << c.name;
    }
}

TEST(MCPServerProcess, HostileLinesEachGetOneReplyAndTheSessionGoesOn) {
    std::string input;
    std::vector<json> expectedIds;
    int next = 0;
    // Adds one input line and the id its reply must carry, which keeps the two lists in step. It
    // records the current `next`, so the line has to use that id, or the caller must correct the
    // entry afterwards.
    auto request = [&](const std::string& line) {
        input += line + "\n";
        expectedIds.push_back(next);
    };
    auto call = [&](const std::string& tool, const std::string& arguments) {
        request(R"({"jsonrpc":"2.0","id":)" + std::to_string(next) + R"(,"method":"tools/call","params":{"name":")" +
                tool + R"(","arguments":)" + arguments + "}}");
        ++next;
    };
    // A snapshot first, so element indices and coordinates resolve against a real app state.
    call("get_app_state", R"({"app":"Notes"})");
    const std::vector<std::pair<std::string, std::vector<std::string>>> numericArguments = {
        {"click", {"x", "y", "click_count", "element_index"}},
        {"drag", {"from_x", "from_y", "to_x", "to_y"}},
        {"get_app_state", {"text_limit", "max_tree_nodes", "max_tree_depth"}},
        {"scroll", {"pages", "element_index"}},
        {"set_value", {"element_index"}},
        {"perform_secondary_action", {"element_index"}},
    };
    const std::vector<std::string> hostileNumbers = {"1e300",
                                                     "-1e300",
                                                     "123456789012345678901234567890",
                                                     "-123456789012345678901234567890",
                                                     "9223372036854775807",
                                                     "-9223372036854775808",
                                                     "1e-320",
                                                     "-0"};
    // Fifteen keys times eight numbers make 120 calls, each with a single hostile value among
    // otherwise ordinary arguments.
    for (const auto& [tool, keys] : numericArguments) {
        for (const auto& key : keys) {
            for (const auto& number : hostileNumbers) {
                json arguments = json::parse(R"({"app":"Notes","direction":"down","action":"AXPress",
                    "value":"v","element_index":"1","from_x":1,"from_y":1,"to_x":2,"to_y":2})");
                // Replaces the default for this key or adds the key. The number goes through a
                // JSON value, so `dump` may spell it differently: the 30-digit integer is sent as
                // a double in exponent form.
                arguments[key] = json::parse(number);
                call(tool, arguments.dump());
            }
        }
    }
    // Each of these is answered with a null id.
    const std::vector<std::string> unreadable = {
        "{\"id\":1,\"method\":\"ping\",\"s\":\"\xFF\xC0\xAF\"}",
        "\xED\xA0\x80\xF8\x88\x80\x80\x80",
        std::string(2000000, '['),
        "{\"a\":" + std::string(300000, '{'),
        "{\"id\":\"" + std::string(6 * 1024 * 1024, 'q'),
        std::string("{\"id\":1,\"method\":\"ping\"}\0\0", 26),
        R"({"id":1e400,"method":"ping"})",
    };
    // Entries with embedded NUL bytes survive because the input is a `std::string` and is written
    // by its size.
    for (const auto& line : unreadable) {
        input += line + "\n";
        expectedIds.push_back(nullptr);
    }
    // Valid JSON but not an object, so it too is answered with a null id.
    input += "[1,2]\n";
    expectedIds.push_back(nullptr);
    // Four MiB of text is large but still below the line bound, so the call keeps its own id.
    call("type_text", R"({"app":"Notes","text":")" + std::string(4 * 1024 * 1024, 't') + R"("})");
    request(R"({"jsonrpc":"2.0","id":"last","method":"ping"})");
    // Corrects the number that `request` has just recorded, as this line carries a string id.
    expectedIds.back() = "last";

    ProcessOutcome outcome = runBinaryMCP(input);
    EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exitStatus, 0);
    // One reply per line, 131 in all: the snapshot, 120 numeric calls, seven unreadable lines, the
    // array, the long text and the last ping. It must hold before the loop pairs replies with ids
    // by index.
    ASSERT_EQ(outcome.lines.size(), expectedIds.size());
    for (size_t i = 0; i < outcome.lines.size(); ++i) {
        json reply = json::parse(outcome.lines[i]);
        // Only the ids are compared, so a hostile number may lead to success or to a tool failure;
        // what counts is that the process answers and goes on.
        EXPECT_EQ(reply["id"], expectedIds[i]) << outcome.lines[i].substr(0, 300);
    }
    // Shows that the snapshot call really succeeded, so the calls after it had an app state to
    // work with.
    EXPECT_EQ(json::parse(outcome.lines.front())["result"]["isError"], false) << outcome.lines.front().substr(0, 300);
    EXPECT_EQ(json::parse(outcome.lines.back())["result"], json::object());
}

TEST(MCPServerProcess, ClosedOrBrokenOutputEndsTheSessionWithoutASignal) {
    const std::string pings = R"({"id":1,"method":"ping"})"
                              "\n"
                              R"({"id":2,"method":"ping"})"
                              "\n";
    ProcessOutcome closed = runBinaryMCP(pings, StdinMode::file, StdoutMode::closed);
    EXPECT_TRUE(closed.exited) << "signal " << closed.signal;
    EXPECT_EQ(closed.exitStatus, 0);

    ProcessOutcome broken = runBinaryMCP(pings, StdinMode::file, StdoutMode::brokenPipe);
    // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default. Here
    // the process has to survive that, notice the failed write and exit with status 1.
    EXPECT_TRUE(broken.exited) << "signal " << broken.signal;
    EXPECT_EQ(broken.exitStatus, 1);
}

// What the forwarding client answers for a message when the server that would have answered is gone.
TEST(MCPFailureReply, RequestsGetTheFailureWithTheirIdNotificationsNothing) {
    auto request = tactoryMCPFailureReply(R"({"jsonrpc":"2.0","id":"a7","method":"tools/call","params":{}})", "gone");
    ASSERT_TRUE(request);
    json reply = json::parse(*request);
    EXPECT_EQ(reply["id"], "a7");
    EXPECT_EQ(reply["result"]["isError"], true);
    EXPECT_EQ(reply["result"]["content"][0]["text"], "gone");

    // Without an id, or with a null one, there is nobody to answer. This differs from `handle`,
    // which replies to a `ping` that has no id.
    EXPECT_FALSE(tactoryMCPFailureReply(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "gone"));
    EXPECT_FALSE(tactoryMCPFailureReply(R"({"jsonrpc":"2.0","id":null,"method":"ping"})", "gone"));
    EXPECT_FALSE(tactoryMCPFailureReply("[1,2]", "gone"));
    // Unreadable text does get an answer, since it might have been a request. It is a JSON-RPC
    // error with code -32700, not the `isError` result that the server itself gives for such a
    // line.
    auto broken = tactoryMCPFailureReply("{not json", "gone");
    ASSERT_TRUE(broken);
    EXPECT_EQ(json::parse(*broken)["error"]["code"], -32700);
}
