/*
 * Turns sway's JSON replies into plain lists of windows and displays. Small readers fetch one
 * field each and give an empty or zero value for a missing or mistyped one, so the code above them
 * needs no checks of its own. The tree is walked depth first, and each window found is paired with
 * a floating rank that serves only to sort the list front to back and is dropped afterwards.
 * Outputs come from a separate, flat array.
 */
#include "SwayTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tactory {
namespace {

// The pointer leads into the object's own storage, so it holds only while that JSON value lives
// unchanged. Null also comes back for a value that is not an object.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

std::string stringOf(const nlohmann::json& object, const char* name) {
    const auto* value = member(object, name);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

bool boolOf(const nlohmann::json& object, const char* name) {
    const auto* value = member(object, name);
    return value && value->is_boolean() && value->get<bool>();
}

// An integer field, clamped to 32 bits; 0 when absent or not a finite number.
int64_t integerOf(const nlohmann::json& object, const char* name) {
    const auto* value = member(object, name);
    if (!value || !value->is_number()) return 0;
    double number = value->get<double>();
    if (!std::isfinite(number)) return 0;
    // Clamped while still a double, because casting a value outside the target's range is
    // undefined: 1e300 ends up as 2147483647.
    number = std::clamp(number, static_cast<double>(std::numeric_limits<int32_t>::min()),
                        static_cast<double>(std::numeric_limits<int32_t>::max()));
    return static_cast<int64_t>(number);
}

Rect rectOf(const nlohmann::json& object, const char* name) {
    const auto* value = member(object, name);
    if (!value) return {};
    // A negative size becomes 0, but a negative position is kept, as an output may lie left of or
    // above the origin.
    return Rect{{static_cast<double>(integerOf(*value, "x")), static_cast<double>(integerOf(*value, "y"))},
                {static_cast<double>(std::max<int64_t>(0, integerOf(*value, "width"))),
                 static_cast<double>(std::max<int64_t>(0, integerOf(*value, "height")))}};
}

struct Walked {
    SwayWindow window;
    int floatingOrder = -1;  // higher is in front; -1 for tiled
};

// Appends a node first, then what lies under its tiled children, then under its floating ones. The
// floating flag is passed down, so a view nested inside a floating container counts as floating
// too. The depth limit bounds the recursion; nodes deeper than 256 levels are left out.
void walk(const nlohmann::json& node, bool floating, int depth, std::vector<Walked>& found, int& floatingCount) {
    if (!node.is_object() || depth > 256) return;
    // Presence of the keys decides, not their values: a node whose app_id is null still qualifies.
    bool isView = member(node, "pid") != nullptr && (member(node, "app_id") || member(node, "window"));
    if (isView) {
        Walked walked;
        SwayWindow& window = walked.window;
        int64_t id = integerOf(node, "id");
        window.id = id > 0 ? static_cast<uint32_t>(id) : 0;
        int64_t pid = integerOf(node, "pid");
        window.pid = pid > 0 ? static_cast<pid_t>(pid) : 0;
        window.title = stringOf(node, "name");
        window.appID = stringOf(node, "app_id");
        window.xwayland = stringOf(node, "shell") == "xwayland";
        // A null app_id also reads as empty, so such a window falls through to its X11 class.
        if (window.appID.empty()) {
            if (const auto* properties = member(node, "window_properties")) window.appID = stringOf(*properties, "class");
        }
        Rect outer = rectOf(node, "rect");
        Rect inner = rectOf(node, "window_rect");
        // The inner rectangle counts from the outer one, so the origins add up: a rect at (100,
        // 50) with a window_rect at (2, 20) puts the content at (102, 70), with the size of
        // window_rect.
        window.content = Rect{{outer.origin.x + inner.origin.x, outer.origin.y + inner.origin.y}, inner.size};
        window.focused = boolOf(node, "focused");
        window.visible = boolOf(node, "visible");
        window.floating = floating || stringOf(node, "type") == "floating_con";
        // The counter runs across the whole tree, so a floating window met later ranks higher and
        // sorts in front.
        if (window.floating) walked.floatingOrder = floatingCount++;
        if (window.id != 0) found.push_back(std::move(walked));
    }
    if (const auto* children = member(node, "nodes"); children && children->is_array()) {
        for (const auto& child : *children) walk(child, floating, depth + 1, found, floatingCount);
    }
    if (const auto* children = member(node, "floating_nodes"); children && children->is_array()) {
        for (const auto& child : *children) walk(child, true, depth + 1, found, floatingCount);
    }
}

}  // namespace

std::vector<SwayWindow> swayWindows(const nlohmann::json& tree) {
    std::vector<Walked> found;
    int floatingCount = 0;
    walk(tree, false, 0, found, floatingCount);
    // The sort is stable, so full ties keep tree order. Tiled windows all carry rank -1, which
    // leaves focus to decide among them; floating ranks are all different, so focus never reorders
    // those.
    std::stable_sort(found.begin(), found.end(), [](const Walked& a, const Walked& b) {
        if (a.window.visible != b.window.visible) return a.window.visible;
        if (a.floatingOrder != b.floatingOrder) return a.floatingOrder > b.floatingOrder;
        return a.window.focused && !b.window.focused;
    });
    std::vector<SwayWindow> windows;
    windows.reserve(found.size());
    for (auto& walked : found) windows.push_back(std::move(walked.window));
    return windows;
}

std::vector<DisplayInfo> swayOutputs(const nlohmann::json& outputs) {
    std::vector<DisplayInfo> displays;
    if (!outputs.is_array()) return displays;
    uint32_t index = 0;
    for (const auto& output : outputs) {
        // Counted before the filter, so an id is the output's place in the reply: if the first of
        // two is inactive, the second still gets id 2.
        ++index;
        if (!output.is_object() || !boolOf(output, "active")) continue;
        DisplayInfo display;
        display.displayID = index;
        display.frame = rectOf(output, "rect");
        display.visibleFrame = display.frame;
        const auto* scale = member(output, "scale");
        double value = scale && scale->is_number() ? scale->get<double>() : 1.0;
        // Anything outside the range above 0 up to 16, NaN and infinity included, falls back to 1.
        display.scale = std::isfinite(value) && value > 0 && value <= 16 ? value : 1.0;
        display.isPrimary = boolOf(output, "focused");
        displays.push_back(display);
    }
    // The focused output counts as the primary one. When none reports focus the first active one
    // takes the role, so a list that is not empty has a primary.
    if (!displays.empty() && std::none_of(displays.begin(), displays.end(), [](const auto& d) { return d.isPrimary; })) {
        displays.front().isPrimary = true;
    }
    return displays;
}

}  // namespace tactory
