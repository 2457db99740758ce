#include "ComputerUseToolDispatcher.h"

#include <string_view>

#include "ClickMethod.h"
#include "ComputerUseError.h"
#include "SnapshotLimits.h"
#include "ToolArgumentReaders.h"

namespace tactory {
namespace {

using nlohmann::json;

// One tool: its name and how its arguments become one service call. Arguments are read in the
// order written, so the first bad one in that order is the one reported; unknown names are ignored.
struct ToolHandler {
    std::string_view name;
    ToolCallResult (*call)(ComputerUseService& service, const json& arguments);
};

ToolCallResult listApps(ComputerUseService& service, const json&) { return service.listApps(); }

ToolCallResult getAppState(ComputerUseService& service, const json& arguments) {
    std::string app = requireString("app", arguments);
    auto textLimit = optionalTextLimit("text_limit", arguments);
    auto maxNodes = optionalPositiveInt("max_tree_nodes", arguments);
    auto maxDepth = optionalPositiveInt("max_tree_depth", arguments);
    return service.getAppState(app, textLimit.value_or(SnapshotTextLimit::defaults()),
                               AccessibilityTreeLimits::defaults().replacing(maxNodes, maxDepth));
}

ToolCallResult click(ComputerUseService& service, const json& arguments) {
    std::string app = requireString("app", arguments);
    auto elementIndex = optionalElementIndex(arguments);
    auto x = optionalDouble("x", arguments);
    auto y = optionalDouble("y", arguments);
    int64_t clickCount = clickCountArgument(arguments);
    std::string mouseButton = optionalString("mouse_button", arguments).value_or("left");
    ClickMethod clickMethod = parseClickMethod(optionalString("click_method", arguments));
    return service.click(app, elementIndex, x, y, clickCount, mouseButton, clickMethod);
}

ToolCallResult performSecondaryAction(ComputerUseService& service, const json& arguments) {
    std::string app = requireString("app", arguments);
    std::string elementIndex = requireElementIndex(arguments);
    std::string action = requireString("action", arguments);
    return service.performSecondaryAction(app, elementIndex, action);
}

ToolCallResult scroll(ComputerUseService& service, const json& arguments) {
    std::string app = requireString("app", arguments);
    std::string direction = requireString("direction", arguments);
    std::string elementIndex = requireElementIndex(arguments);
    double pages = optionalDouble("pages", arguments).value_or(1.0);
    return service.scroll(app, direction, elementIndex, pages);
}

ToolCallResult drag(ComputerUseService& service, const json& arguments) {
    std::string app = requireString("app", arguments);
    double fromX = requireDouble("from_x", arguments);
    double fromY = requireDouble("from_y", arguments);
    double toX = requireDouble("to_x", arguments);
    double toY = requireDouble("to_y", arguments);
    return service.drag(app, fromX, fromY, toX, toY);
}

ToolCallResult typeText(ComputerUseService& service, const json& arguments) {
    std::string app = requireString("app", arguments);
    std::string text = requireString("text", arguments);
    return service.typeText(app, text);
}

ToolCallResult pressKey(ComputerUseService& service, const json& arguments) {
    std::string app = requireString("app", arguments);
    std::string key = requireString("key", arguments);
    return service.pressKey(app, key);
}

ToolCallResult setValue(ComputerUseService& service, const json& arguments) {
    std::string app = requireString("app", arguments);
    std::string elementIndex = requireElementIndex(arguments);
    std::string value = requireString("value", arguments);
    return service.setValue(app, elementIndex, value);
}

constexpr ToolHandler toolHandlers[] = {
    {"list_apps", listApps}, {"get_app_state", getAppState},
    {"click", click},        {"perform_secondary_action", performSecondaryAction},
    {"scroll", scroll},      {"drag", drag},
    {"type_text", typeText}, {"press_key", pressKey},
    {"set_value", setValue},
};

}  // namespace

ToolCallResult ComputerUseToolDispatcher::callTool(const std::string& name, const nlohmann::json& arguments) {
    for (const auto& handler : toolHandlers) {
        if (handler.name == name) return handler.call(service_, arguments);
    }
    throw ComputerUseError::unsupportedTool(name);
}

ToolCallResult ComputerUseToolDispatcher::callToolAsResult(const std::string& name, const nlohmann::json& arguments) {
    try {
        return callTool(name, arguments);
    } catch (const ComputerUseError& error) {
        return ToolCallResult::text(error.description(), true);
    } catch (const std::exception& error) {
        return ToolCallResult::text(error.what(), true);
    } catch (...) {
        return ToolCallResult::text("Unknown error", true);
    }
}

}  // namespace tactory
