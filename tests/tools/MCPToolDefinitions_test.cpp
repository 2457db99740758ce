/*
 * Pins down the tool list that ToolDefinitions::all() produces. One test compares the serialized
 * list with a shared JSON file, so any change to a name, schema or description must be made in
 * both places. The others check rules directly on the definitions: order, required arguments,
 * omitted annotations, and the wording of the shared app argument.
 */
#include "MCPToolDefinitions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ClickMethod.h"

using nlohmann::json;
using tactory::ToolDefinitions;

namespace {

// The tools/list result as the host must see it, shared with the MCP client test.
json expectedToolsList() {
    std::ifstream file(std::string(TACTORY_TESTS_DIR) + "/mcp-client/expected-tools.json");
    std::stringstream text;
    text << file.rdbuf();
    // A missing file leaves the text empty, and parse then throws, so the calling test fails
    // instead of comparing against nothing.
    return json::parse(text.str());
}

json listedTools() {
    json tools = json::array();
    for (const auto& tool : ToolDefinitions::all()) tools.push_back(tool.asDictionary());
    return tools;
}

}  // namespace

TEST(MCPToolDefinitions, MatchTheExpectedListExactly) {
    json expected = expectedToolsList()["tools"];
    json actual = listedTools();
    // Stops on a length mismatch, because the loop below pairs entries by index.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << expected[i]["name"];
}

TEST(MCPToolDefinitions, NineToolsInFixedOrderEachWithAnnotations) {
    std::vector<std::string> names;
    for (const auto& tool : ToolDefinitions::all()) {
        names.push_back(tool.name);
        EXPECT_TRUE(tool.asDictionary().contains("annotations")) << tool.name;
        EXPECT_EQ(tool.inputSchema["additionalProperties"], false) << tool.name;
        // Tests that the key is present, not what it holds: even an empty "required" array on
        // list_apps would fail.
        EXPECT_EQ(tool.inputSchema.contains("required"), tool.name != "list_apps") << tool.name;
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"click", "drag", "get_app_state", "list_apps", "perform_secondary_action",
                                        "press_key", "scroll", "set_value", "type_text"}));
}

TEST(MCPToolDefinitions, DictionaryOmitsEmptyAnnotations) {
    tactory::ToolDefinition bare{"bare", "d", json::object(), json::object()};
    // Only the empty annotations disappear; the equally empty inputSchema must still be written as
    // {}.
    EXPECT_EQ(bare.asDictionary(), (json{{"name", "bare"}, {"description", "d"}, {"inputSchema", json::object()}}));
}

TEST(MCPToolDefinitions, ClickMethodEnumListsEveryMethodInDeclaredOrder) {
    std::vector<std::string> raw;
    for (auto method : tactory::allClickMethods()) raw.emplace_back(tactory::clickMethodRawValue(method));
    const auto& click = ToolDefinitions::all().front();
    ASSERT_EQ(click.name, "click");
    // JSON arrays compare element by element, so the same values in another order fail.
    EXPECT_EQ(click.inputSchema["properties"]["click_method"]["enum"], json(raw));
}

TEST(MCPToolDefinitions, EveryToolSharesTheSameAppArgument) {
    std::set<std::string> withoutApp;
    for (const auto& tool : ToolDefinitions::all()) {
        const json& properties = tool.inputSchema["properties"];
        if (!properties.contains("app")) {
            withoutApp.insert(tool.name);
            continue;
        }
        EXPECT_EQ(properties["app"], (json{{"type", "string"}, {"description", "App name or bundle identifier"}}));
    }
    // Catches both a tool that loses its app argument and list_apps gaining one.
    EXPECT_EQ(withoutApp, std::set<std::string>{"list_apps"});
}
