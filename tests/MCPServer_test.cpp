/*
 * Feeds raw JSON-RPC lines to the server and mostly compares the parsed replies, so key order and
 * spacing matter just where a test reads the text itself. Single messages go through handle, the
 * serving loop runs on in-memory readers and writers, and the descriptor-based reader and writer
 * work on temporary files. The cases fix three kinds of outcome: failing tools and unparsable
 * lines give results marked isError, unknown methods give JSON-RPC errors, and some messages get
 * no reply.
 */
#include "MCPServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ComputerUseService.h"
#include "JSONRPC.h"
#include "MCPTransport.h"

using nlohmann::json;
using namespace tactory;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, which shows up as a mismatch or parse error in the calling test.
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
        // Lets a test state "no reply" as an expected value: json() equals null JSON, which no
        // real reply object can equal.
        if (!text) return json();
        // The transport separates messages by line feeds, so one inside a reply would split it in
        // two.
        EXPECT_EQ(text->find('\n'), std::string::npos) << *text;
        return json::parse(*text);
    }

    // A failed tool call is an ordinary result with isError set, not a JSON-RPC error. The id is
    // null when the request had none or could not be parsed.
    static json toolFailure(const json& id, const std::string& text) {
        return {{"jsonrpc", "2.0"},
                {"id", id},
                {"result", {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", true}}}};
    }

    // Declared before the server, which is built from it; the counter also comes first because the
    // server's callback writes to it.
    ComputerUseService service;
    int turnsEnded = 0;
    StdioMCPServer server{service, [this] { ++turnsEnded; }};
};

}  // namespace

// Valid JSON that is not an object gets error -32700, while an object without a string `method` is
// ignored. Method names are case-sensitive, and an unknown one is answered even when the message
// has no id, as notifications/cancelled shows.
TEST_F(MCPServerTest, AnswersEachMessageKind) {
    struct Case {
        const char* line;
        const char* expected;  // nullptr: no reply
    };
    // Ids come back in whatever JSON type they had. 18446744073709551615 is the largest unsigned
    // 64-bit integer and survives exactly; the 30-digit id does not fit and returns as the double
    // 1.2345678901234568e29.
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
        json expected = c.expected ? json::parse(c.expected) : json();
        // Printing the input line tells which case failed, since the expectations share one loop.
        EXPECT_EQ(reply(c.line), expected) << c.line;
    }
}

// A missing name, a name that is not a string and params that are not an object are all reported
// as the tool "". Arguments that are not an object count as having no entries, so the required app
// is what is missed. The value -1e300 fits no integer type and must be refused before conversion.
TEST_F(MCPServerTest, ToolFailuresAreResultsWithIsError) {
    struct Case {
        const char* line;
        // Held as JSON because the ids in these cases are numbers, a string and null.
        json id;
        std::string text;
    };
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
    // Covers plain text, a missing brace, trailing text, a number beyond the range of a double,
    // invalid UTF-8 and a lone surrogate. The last entry is 24 characters of valid JSON and a NUL;
    // the explicit length 25 keeps the NUL, which conversion from a C string would drop.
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
        // Stops here if there was no reply: the [] operator would quietly turn a null value into
        // an object.
        ASSERT_TRUE(answer.is_object()) << line;
        // The id stays null even for lines whose readable part shows an id of 1.
        EXPECT_EQ(answer["id"], nullptr) << line;
        EXPECT_EQ(answer["result"]["isError"], true) << line;
        std::string text = answer["result"]["content"][0]["text"];
        // rfind from position 0 can match just at the start, which makes this a prefix test.
        EXPECT_EQ(text.rfind("Invalid JSON: ", 0), 0u) << text;
    }
}

TEST_F(MCPServerTest, InitializeAnnouncesProtocolServerAndInstructions) {
    json answer = reply(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})");
    EXPECT_EQ(answer["id"], 0);
    const json& result = answer["result"];
    // The version is the server's own; the client's "1999-01-01" is neither echoed nor refused.
    EXPECT_EQ(result["protocolVersion"], "2025-03-26");
    EXPECT_EQ(result["serverInfo"], (json{{"name", "tactory"}, {"version", "0.3.5"}}));
    EXPECT_EQ(result["capabilities"], json::parse(R"({"tools":{"listChanged":false}})"));
    EXPECT_EQ(result["instructions"], readTestFile("mcp-client/expected-instructions.txt"));
    // Together with the four fields checked above, the size rules out any extra key in the result.
    EXPECT_EQ(result.size(), 4u);
    // Without params, and with params that are not an object, the answer is the same.
    EXPECT_EQ(reply(R"({"id":0,"method":"initialize"})"), answer);
    EXPECT_EQ(reply(R"({"id":0,"method":"initialize","params":"x"})"), answer);
}

TEST_F(MCPServerTest, InstructionsEndWithoutALineFeed) {
    const std::string& text = tactoryMCPInstructions();
    EXPECT_EQ(text.rfind("Computer Use tools let you interact with macOS apps", 0), 0u);
    EXPECT_NE(text.back(), '\n');
    // The escapes are the UTF-8 bytes of the curly apostrophe, so a text with straight ones fails.
    EXPECT_NE(text.find("make sure you\xE2\x80\x99re understanding the user\xE2\x80\x99s request correctly."),
              std::string::npos);
}

// The cursor in the params has no effect: the complete list comes back in one reply, equal to the
// stored definitions.
TEST_F(MCPServerTest, ToolsListReturnsTheNineDefinitions) {
    json answer = reply(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"c"}})");
    EXPECT_EQ(answer["id"], 2);
    EXPECT_EQ(answer["result"], json::parse(readTestFile("mcp-client/expected-tools.json")));
}

// Looks at the raw text because parsing would turn an escaped slash back into a plain one. The
// prefix also fixes `id` as the first key of the reply.
TEST_F(MCPServerTest, RepliesKeepForwardSlashesUnescaped) {
    auto text = server.handle(R"({"id":"a/b","method":"tools/list"})");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind(R"({"id":"a/b",)", 0), 0u);
    EXPECT_EQ(text->find("\\/"), std::string::npos);
}

// The callback runs once per message, whether or not it has an id and whatever its params, and an
// id does not earn a reply. The initialized notification leaves the count at 2.
TEST_F(MCPServerTest, TurnEndedResetsTheCursorWithoutReply) {
    EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","method":"notifications/turn-ended"})"), std::nullopt);
    EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":1,"method":"notifications/turn-ended","params":5})"),
              std::nullopt);
    EXPECT_EQ(turnsEnded, 2);
    EXPECT_EQ(server.handle(R"({"method":"notifications/initialized"})"), std::nullopt);
    EXPECT_EQ(turnsEnded, 2);

    // An exception from the callback must not leave handle, or a failed reset would end the
    // serving loop.
    StdioMCPServer throwing(service, [] { throw std::runtime_error("no main thread"); });
    EXPECT_EQ(throwing.handle(R"({"method":"notifications/turn-ended"})"), std::nullopt);
    StdioMCPServer withDefaultReset(service);
    EXPECT_EQ(withDefaultReset.handle(R"({"method":"notifications/turn-ended"})"), std::nullopt);
}

TEST_F(MCPServerTest, DeepNestingIsRefusedAsInvalidJSON) {
    const size_t limit = jsonRPCMaxNestingDepth;
    // Depth 2 gives an id of [[]]. The brackets sit in the id, so an accepted message has to carry
    // them through to its reply.
    auto nestedId = [](size_t depth) {
        return R"({"method":"ping","id":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    // The message object itself is one level, so an id nested limit-1 deep is the deepest accepted.
    json accepted = reply(nestedId(limit - 1));
    ASSERT_TRUE(accepted.contains("result")) << accepted.dump().substr(0, 200);
    EXPECT_EQ(accepted["result"], json::object());

    // The limit itself is the first depth refused. The larger ones make sure the check copes with
    // millions of levels, where recursion once per level could exhaust the stack.
    for (size_t depth : {limit, size_t(100000), size_t(4000000)}) {
        json refused = reply(nestedId(depth));
        EXPECT_EQ(refused, toolFailure(nullptr, "Invalid JSON: arrays and objects nest deeper than " +
                                                    std::to_string(limit) + " levels"))
            << depth;
    }
    // Unbalanced openers alone, and brackets inside strings, are judged correctly.
    EXPECT_EQ(reply(std::string(1000000, '['))["id"], nullptr);
    // Ten thousand brackets in a string add no depth. The escaped quote after them does not end
    // the string either, so the brace that follows it is still text.
    std::string bracketsInString = R"({"method":"ping","id":")" + std::string(10000, '[') + R"(\"{"})";
    EXPECT_EQ(reply(bracketsInString)["result"], json::object());
}

// An 8 MiB argument is accepted when the JSON is well formed, which shows that line length alone
// is no reason to refuse a message.
TEST_F(MCPServerTest, HugeLinesAreHandledAndErrorTextsStayShort) {
    std::string big(8 * 1024 * 1024, 'x');
    EXPECT_EQ(reply(R"({"id":1,"method":"ping","params":{"blob":")" + big + R"("}})"),
              json::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));

    // Here the closing quote and braces are missing. The error reply must stay under 1000 bytes
    // and so cannot quote the whole input.
    auto text = server.handle(R"({"id":1,"method":"ping","params":{"blob":")" + big);
    ASSERT_TRUE(text);
    EXPECT_LT(text->size(), 1000u);
    EXPECT_EQ(json::parse(*text)["result"]["isError"], true);

    // A tool name, by contrast, is repeated in full, whatever its length.
    json answer = reply(R"({"id":2,"method":"tools/call","params":{"name":")" + big + R"("}})");
    EXPECT_EQ(answer, toolFailure(2, "unsupportedTool(\"" + big + "\")"));
}

TEST_F(MCPServerTest, RunSkipsBlankLinesAndAnswersInOrder) {
    // Of these eight lines four are blank, counting the ideographic space \xE3\x80\x80 and a lone
    // carriage return. The notification gets no reply, which leaves three. The last line starts
    // with a no-break space but holds an x, so it is answered as invalid JSON.
    MemoryLineReader reader({"", "   \t", "\xE3\x80\x80", R"({"id":1,"method":"ping"})",
                             R"({"method":"notifications/initialized"})", "\r", R"({"id":2,"method":"ping"})",
                             " \xC2\xA0 x"});
    MemoryLineWriter writer;
    EXPECT_EQ(server.run(reader, writer), StdioMCPServer::RunEnd::endOfInput);
    ASSERT_EQ(writer.lines.size(), 3u);
    EXPECT_EQ(json::parse(writer.lines[0])["id"], 1);
    EXPECT_EQ(json::parse(writer.lines[1])["id"], 2);
    EXPECT_EQ(json::parse(writer.lines[2])["result"]["isError"], true);

    // Input that ends at once is a normal end, with nothing written.
    MemoryLineReader empty({});
    MemoryLineWriter nothing;
    EXPECT_EQ(server.run(empty, nothing), StdioMCPServer::RunEnd::endOfInput);
    EXPECT_TRUE(nothing.lines.empty());
}

TEST_F(MCPServerTest, RunStopsWhenTheOutputIsGone) {
    // Fails on every write, as when the client has closed its end, and counts how often the server
    // tries.
    struct ClosedWriter : MCPLineWriter {
        int attempts = 0;
        bool writeLine(std::string_view) override {
            ++attempts;
            return false;
        }
    };
    MemoryLineReader reader({R"({"id":1,"method":"ping"})", R"({"id":2,"method":"ping"})"});
    ClosedWriter writer;
    EXPECT_EQ(server.run(reader, writer), StdioMCPServer::RunEnd::outputClosed);
    // One attempt means that the loop stops at the first failed write and does not go on to the
    // second ping.
    EXPECT_EQ(writer.attempts, 1);
}

TEST(FileDescriptorLineReader, SplitsOnLineFeedsAndDropsACarriageReturnBeforeOne) {
    // At 3,145,735 bytes the line ends off any power-of-two boundary, so its end falls inside a
    // read block and not at its edge.
    std::string hugeLine(3 * 1024 * 1024 + 7, 'h');
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    };
    // A last line without a line feed is still delivered, as "c" shows, but a final line feed
    // starts no extra empty line. A carriage return is kept in the middle of a line or at the end
    // of input, and bytes that are not UTF-8 pass through unchanged.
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
        // The reader works on the descriptor and does not see stdio's buffer, so the bytes must be
        // flushed to the file and the offset set back to its start.
        std::fflush(file);
        std::rewind(file);
        FileDescriptorLineReader reader(fileno(file));
        std::vector<std::string> lines;
        while (auto line = reader.readLine()) lines.push_back(*line);
        // The end of input is lasting: reading again after it gives nothing once more.
        EXPECT_EQ(reader.readLine(), std::nullopt);
        EXPECT_EQ(lines, c.lines) << c.input.substr(0, 20);
        std::fclose(file);
    }
    // A descriptor that cannot be read looks like the end of input and raises no error.
    FileDescriptorLineReader closed(-1);
    EXPECT_EQ(closed.readLine(), std::nullopt);
}

TEST(FileDescriptorLineWriter, WritesEachLineWithOneLineFeed) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    FileDescriptorLineWriter writer(fileno(file));
    EXPECT_TRUE(writer.writeLine(R"({"a":1})"));
    EXPECT_TRUE(writer.writeLine(""));
    // The writer moved the file offset that it shares with `file`, so it is set back before
    // reading.
    std::rewind(file);
    char buffer[64] = {};
    size_t count = std::fread(buffer, 1, sizeof buffer, file);
    // An empty line is written as a bare line feed, which makes nine bytes: seven of JSON and two
    // line feeds.
    EXPECT_EQ(std::string(buffer, count), "{\"a\":1}\n\n");
    std::fclose(file);
    FileDescriptorLineWriter closed(-1);
    // A failed write is reported as false, the value that makes the server's loop end with
    // outputClosed.
    EXPECT_FALSE(closed.writeLine("x"));
}
