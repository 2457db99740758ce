#include "MCPToolDefinitions.h"

#include <optional>
#include <utility>

#include "ClickMethod.h"

namespace tactory {
namespace {

using nlohmann::json;

// Hints for the two tools that only look at the desktop.
json readOnlyAnnotations() {
    json annotations = json::object();
    annotations["destructiveHint"] = false;
    annotations["idempotentHint"] = true;
    annotations["openWorldHint"] = false;
    annotations["readOnlyHint"] = true;
    return annotations;
}

// Hints for the seven tools that act on an app.
json actionAnnotations() {
    json annotations = json::object();
    annotations["destructiveHint"] = false;
    annotations["openWorldHint"] = false;
    return annotations;
}

// A property: (name, schema) in the order the tool lists them.
using Property = std::pair<std::string, json>;

json objectSchema(const std::vector<Property>& properties, const std::vector<std::string>& required) {
    json schema = json::object();
    schema["type"] = "object";
    json members = json::object();
    for (const auto& [name, property] : properties) members[name] = property;
    schema["properties"] = std::move(members);
    schema["additionalProperties"] = false;
    if (!required.empty()) schema["required"] = required;
    return schema;
}

json typedProperty(const char* type, const std::string& description) {
    json property = json::object();
    property["type"] = type;
    property["description"] = description;
    return property;
}

json stringProperty(const std::string& description, const std::optional<std::vector<std::string>>& enumValues = {}) {
    json property = typedProperty("string", description);
    if (enumValues) property["enum"] = *enumValues;
    return property;
}

json numberProperty(const std::string& description) { return typedProperty("number", description); }

json integerProperty(const std::string& description) { return typedProperty("integer", description); }

json positiveIntegerProperty(const std::string& description) {
    json property = integerProperty(description);
    property["minimum"] = 1;
    return property;
}

// A positive count of characters, or the keyword for no limit.
json textLimitProperty(const std::string& description) {
    json count = json::object();
    count["type"] = "integer";
    count["minimum"] = 1;
    json keyword = json::object();
    keyword["type"] = "string";
    keyword["enum"] = json::array({"max"});
    json property = json::object();
    property["anyOf"] = json::array({std::move(count), std::move(keyword)});
    property["description"] = description;
    return property;
}

// Every tool's "app" argument.
Property appProperty() { return {"app", stringProperty("App name or bundle identifier")}; }

std::vector<std::string> clickMethodNames() {
    std::vector<std::string> names;
    for (ClickMethod method : allClickMethods()) names.emplace_back(clickMethodRawValue(method));
    return names;
}

ToolDefinition clickTool() {
    return {
        "click",
        "Click an element by index or pixel coordinates from screenshot. This tool is part of plugin `Computer Use`.",
        actionAnnotations(),
        objectSchema(
            {
                appProperty(),
                {"element_index", stringProperty("Element index to click")},
                {"x", numberProperty("X coordinate in screenshot pixel coordinates")},
                {"y", numberProperty("Y coordinate in screenshot pixel coordinates")},
                {"click_count", integerProperty("Number of clicks. Defaults to 1")},
                {"mouse_button", stringProperty("Mouse button to click. Defaults to left.",
                                                std::vector<std::string>{"left", "right", "middle"})},
                {"click_method",
                 stringProperty(
                     "Click implementation: auto (default), accessibility, app_post, sky_click, or global. "
                     "Accessibility requires element_index. app_post sends a public event directly to the target "
                     "app. sky_click uses the macOS SkyLight background window path. Global may move the system "
                     "pointer and requires TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS=1.",
                     clickMethodNames())},
            },
            {"app"})};
}

ToolDefinition dragTool() {
    return {"drag",
            "Drag from one point to another using pixel coordinates. By default mouse events are posted directly to "
            "the target app and the system pointer does not move; that path cannot drive window-server drag sessions "
            "such as window moves, text selection, or Finder drag-and-drop. Those require "
            "TACTORY_ALLOW_GLOBAL_POINTER_FALLBACKS=1 in the server process environment, which may move the real "
            "pointer. The result reports which path was used. This tool is part of plugin `Computer Use`.",
            actionAnnotations(),
            objectSchema(
                {
                    appProperty(),
                    {"from_x", numberProperty("Start X coordinate")},
                    {"from_y", numberProperty("Start Y coordinate")},
                    {"to_x", numberProperty("End X coordinate")},
                    {"to_y", numberProperty("End Y coordinate")},
                },
                {"app", "from_x", "from_y", "to_x", "to_y"})};
}

ToolDefinition getAppStateTool() {
    return {
        "get_app_state",
        "Start an app use session if needed, then get the state of the app's key window and return a screenshot "
        "and accessibility tree. This must be called once per assistant turn before interacting with the app. "
        "This tool is part of plugin `Computer Use`.",
        readOnlyAnnotations(),
        objectSchema(
            {
                appProperty(),
                {"text_limit",
                 textLimitProperty("Maximum text characters to return. Use \"max\" for full text. Defaults to 500.")},
                {"max_tree_nodes",
                 positiveIntegerProperty("Maximum accessibility tree nodes to render. Defaults to 1200.")},
                {"max_tree_depth",
                 positiveIntegerProperty("Maximum accessibility tree depth to render. Defaults to 64.")},
            },
            {"app"})};
}

ToolDefinition listAppsTool() {
    return {"list_apps",
            "List the apps on this computer. Returns the set of apps that are currently running, as well as any that "
            "have been used in the last 14 days, including details on usage frequency. This tool is part of plugin "
            "`Computer Use`.",
            readOnlyAnnotations(), objectSchema({}, {})};
}

ToolDefinition performSecondaryActionTool() {
    return {
        "perform_secondary_action",
        "Invoke a secondary accessibility action exposed by an element. This tool is part of plugin `Computer Use`.",
        actionAnnotations(),
        objectSchema(
            {
                appProperty(),
                {"element_index", stringProperty("Element identifier")},
                {"action", stringProperty("Secondary accessibility action name")},
            },
            {"app", "element_index", "action"})};
}

ToolDefinition pressKeyTool() {
    return {"press_key",
            "Press a key or key-combination on the keyboard, including modifier and navigation keys.\n"
            "  - This supports xdotool's `key` syntax.\n"
            "  - Examples: \"a\", \"Return\", \"Tab\", \"super+c\", \"Up\", \"KP_0\" (for the numpad 0 key). "
            "This tool is part of plugin `Computer Use`.",
            actionAnnotations(),
            objectSchema(
                {
                    appProperty(),
                    {"key", stringProperty("Key or key combination to press")},
                },
                {"app", "key"})};
}

ToolDefinition scrollTool() {
    return {
        "scroll", "Scroll an element in a direction by a number of pages. This tool is part of plugin `Computer Use`.",
        actionAnnotations(),
        objectSchema(
            {
                appProperty(),
                {"direction", stringProperty("Scroll direction: up, down, left, or right")},
                {"element_index", stringProperty("Element identifier")},
                {"pages", numberProperty("Number of pages to scroll. Fractional values are supported. Defaults to 1")},
            },
            {"app", "element_index", "direction"})};
}

ToolDefinition setValueTool() {
    return {"set_value",
            "Set the value of a settable accessibility element. This tool is part of plugin `Computer Use`.",
            actionAnnotations(),
            objectSchema(
                {
                    appProperty(),
                    {"element_index", stringProperty("Element identifier")},
                    {"value", stringProperty("Value to assign")},
                },
                {"app", "element_index", "value"})};
}

ToolDefinition typeTextTool() {
    return {"type_text", "Type literal text using keyboard input. This tool is part of plugin `Computer Use`.",
            actionAnnotations(),
            objectSchema(
                {
                    appProperty(),
                    {"text", stringProperty("Literal text to type")},
                },
                {"app", "text"})};
}

}  // namespace

nlohmann::json ToolDefinition::asDictionary() const {
    json dictionary = json::object();
    dictionary["name"] = name;
    dictionary["description"] = description;
    dictionary["inputSchema"] = inputSchema;
    if (!annotations.empty()) dictionary["annotations"] = annotations;
    return dictionary;
}

const std::vector<ToolDefinition>& ToolDefinitions::all() {
    static const std::vector<ToolDefinition> tools = {
        clickTool(),    dragTool(),   getAppStateTool(), listAppsTool(), performSecondaryActionTool(),
        pressKeyTool(), scrollTool(), setValueTool(),    typeTextTool(),
    };
    return tools;
}

}  // namespace tactory
