/*
 * Checks the text-level JSON-RPC helpers on their own, with no server involved: the bracket-depth
 * check, the strict line parser, the compact encoder and the envelope builders. Each test feeds
 * literals to a helper and compares the outcome, sharing no state with the others. Envelopes are
 * mostly compared after parsing, so key order counts only where exact text is expected.
 */
#include "JSONRPC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComputerUseError.h"

using nlohmann::json;
using namespace tactory;

TEST(JSONRPC, NestingDepthCountsBracketsOutsideStrings) {
    struct Case {
        std::string text;
        size_t limit;
        bool exceeds;
    };
    const std::vector<Case> cases = {
        {"{}", 1, false},
        {"{\"a\":[]}", 1, true},
        {"{\"a\":[]}", 2, false},
        {"[[[]]][[[]]]", 3, false},
        {"[[[[", 3, true},
        {"]]]][[[", 3, false},
        {R"({"a":"[[[[{{{{"})", 1, false},
        {R"({"a":"\"[[[[","b":[[]]})", 2, true},
        {R"({"a":"\\","b":[[]]})", 3, false},
        {R"({"a":"\\\"[[[["})", 1, false},
        {"", 0, false},
    };
    // Depth is the number of brackets open at once: "[[[]]][[[]]]" opens six but never more than
    // three, so it stays within 3. Leading closers must not wrap an unsigned count round to a huge
    // value.
    for (const auto& c : cases) EXPECT_EQ(jsonNestingExceeds(c.text, c.limit), c.exceeds) << c.text;
}

TEST(JSONRPC, ParseRefusesWhatIsNotOneJSONValue) {
    for (const std::string line : {"", "hello", "{} {}", "{\"a\":1,}", "// c\n{}", "{\"a\":NaN}", "1e400"}) {
        EXPECT_THROW(parseJSONRPCLine(line), JSONRPCParseError) << line;
    }
    EXPECT_EQ(parseJSONRPCLine(" {\"a\": [1, 2.5, \"x\"]} \t"), json::parse(R"({"a":[1,2.5,"x"]})"));
    try {
        parseJSONRPCLine("\"" + std::string(100000, 'z'));
        FAIL() << "an unterminated string parsed";
    } catch (const JSONRPCParseError& error) {
        std::string text = error.what();
        EXPECT_EQ(text.rfind("Invalid JSON: parse error", 0), 0u) << text;
        // The input is 100001 bytes long, so this fails if the error text quotes it in full.
        EXPECT_LE(text.size(), jsonRPCMaxParseErrorLength + 3);
    }
}

TEST(JSONRPC, EncodingIsCompactKeepsSlashesAndReplacesInvalidUTF8) {
    EXPECT_EQ(encodeCompactJSON(json{{"mimeType", "image/png"}, {"n", json::array({1, 2})}}),
              R"({"mimeType":"image/png","n":[1,2]})");
    // The literal is split because \xFF would otherwise take the following b as another hex digit.
    EXPECT_EQ(encodeCompactJSON(json("a\xFF"
                                     "b")),
              "\"a\xEF\xBF\xBD"
              "b\"");
    EXPECT_EQ(encodeCompactJSON(json("line\nbreak")), R"("line\nbreak")");
}

TEST(JSONRPC, EnvelopesCarryTheIdentifierAsGiven) {
    for (const json& id : {json(nullptr), json(7), json("a"), json(1.5), json::parse(R"({"k":[1]})")}) {
        EXPECT_EQ(json::parse(encodeJSONRPCResult(id, json::object())),
                  (json{{"jsonrpc", "2.0"}, {"id", id}, {"result", json::object()}}));
        EXPECT_EQ(
            json::parse(encodeJSONRPCError(id, JSONRPCErrorCode::methodNotFound, "Method not found: x")),
            (json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32601}, {"message", "Method not found: x"}}}}));
    }
    EXPECT_EQ(encodeJSONRPCResultWithEncodedResult(3, R"({"tools":[]})"),
              R"({"id":3,"jsonrpc":"2.0","result":{"tools":[]}})");
}
