// Input events on the simulated desktop. Every event is recorded with its path ("app" or "global").
// Delivery is kept simple: a left button press and release on the same element that reacts to
// clicks (or inside one) performs its primary action ("AXPress", else its first action; for the
// right button "AXShowMenu"); a release that performs nothing answers "ignored". A key press that
// types text appends the text to the value of the focused text field (control characters dropped;
// a text area takes line breaks as "\n"), and the delete key (key code 51) removes the value's
// last character. A scroll over a scrollable element is recorded with that element; over nothing
// scrollable it answers "ignored".

#include <unicode/unistr.h>

#include <algorithm>

#include "SimServices.h"

#include "AccessibilityVocabulary.h"

namespace tactory::sim {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr uint16_t deleteKeyCode = 51;

const char* routeName(InputRoute route) { return route == InputRoute::global ? "global" : "app"; }

}  // namespace

const char* mouseEventTypeName(MouseEventType type) {
    switch (type) {
    case MouseEventType::moved: return "moved";
    case MouseEventType::leftDown: return "leftDown";
    case MouseEventType::leftUp: return "leftUp";
    case MouseEventType::rightDown: return "rightDown";
    case MouseEventType::rightUp: return "rightUp";
    case MouseEventType::otherDown: return "otherDown";
    case MouseEventType::otherUp: return "otherUp";
    case MouseEventType::leftDragged: return "leftDragged";
    }
    // The switch has no default case, so a compiler can warn when a new event type lacks a name; a
    // value outside the list ends up here.
    return "unknown";
}

namespace {

// A missing role or one that isn't a string counts as no text entry. postKey relies on this: once
// it returns true, the role can be dereferenced as a string without another check.
bool hasTextEntryRole(const AXValue* role) {
    if (!role || !role->is<std::string>()) return false;
    return ax::isTextEntryRole(*role->get<std::string>());
}

// The text a key press types into a field: control characters are dropped, except that a text
// area takes carriage returns and line feeds as "\n" and keeps tabs.
std::string typedText(const std::string& text, bool multiline) {
    std::string typed;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // The test runs on bytes, not characters. Bytes from 0x80 up pass, so a multi-byte UTF-8
        // character such as "é" (C3 A9) comes through whole. The unsigned cast matters, because a
        // signed char would make those bytes negative and drop them.
        if (byte >= 0x20 && byte != 0x7F) typed += c;
        else if (multiline && (c == '\r' || c == '\n')) typed += '\n';
        else if (multiline && c == '\t') typed += c;
    }
    return typed;
}

// Removes one UTF-8 code point by stepping back over continuation bytes (10xxxxxx) to the lead
// byte. For "aé" (61 C3 A9), end starts at 2, A9 is a continuation byte, end moves to 1, C3 stops
// the loop and "a" remains. A base letter followed by a combining accent loses just the accent.
std::string withoutLastCharacter(const std::string& text) {
    // On empty text, size() - 1 would wrap around to a huge index.
    if (text.empty()) return text;
    size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

nlohmann::json targetJSON(const EventTarget& target) {
    nlohmann::json json = {{"route", routeName(target.route)}};
    if (target.route == InputRoute::toApp) json["pid"] = target.pid;
    if (target.windowID) json["windowID"] = *target.windowID;
    return json;
}

}  // namespace

// Finds the app an event goes to. An empty return has two meanings: on the app route, result is
// set to failed; on the global route, no app was found and result stays as the caller passed it.
// Callers must hold the desktop mutex, since no lock is taken here.
std::optional<size_t> SimInput::receivingApp(const EventTarget& target, std::optional<Point> point, PostResult& result) {
    if (target.route == InputRoute::toApp) {
        auto app = desktop_.appIndexByPID(target.pid);
        if (!app || !desktop_.apps[*app].running) {
            result = {PostStatus::failed, "No running app with process id " + std::to_string(target.pid)};
            return std::nullopt;
        }
        return app;
    }
    if (point) {
        // The first on-screen window in windowOrder whose frame contains the point wins, so that
        // order decides between overlapping windows.
        for (const auto& [appIndex, windowIndex] : desktop_.windowOrder) {
            if (!desktop_.isWindowOnScreen(appIndex, windowIndex)) continue;
            const Node& node = desktop_.apps[appIndex].nodes[static_cast<size_t>(desktop_.apps[appIndex].windows[windowIndex].node)];
            if (node.frame && node.frame->contains(*point)) return appIndex;
        }
        return std::nullopt;
    }
    // Events without a point, such as keys, go to the frontmost app.
    if (desktop_.frontmost) return desktop_.appIndexByPID(*desktop_.frontmost);
    return std::nullopt;
}

PostResult SimInput::postMouse(const MouseEvent& event, const EventTarget& target) {
    Lock lock(desktop_.mutex);
    nlohmann::json record = targetJSON(target);
    record["kind"] = "mouse";
    record["type"] = mouseEventTypeName(event.type);
    record["x"] = event.location.x;
    record["y"] = event.location.y;
    record["clickState"] = event.clickState;
    record["flags"] = event.flags;
    if (event.eventNumber) record["eventNumber"] = *event.eventNumber;
    if (event.deltaX != 0 || event.deltaY != 0) {
        record["deltaX"] = event.deltaX;
        record["deltaY"] = event.deltaY;
    }
    PostResult result;
    auto app = receivingApp(target, event.location, result);
    // Completes and stores the record, so each path through postMouse must call it exactly once. A
    // failed result is never replaced by ignored, and "delivered" is read after that possible
    // change so that the record agrees with the answer.
    auto finish = [&](bool ignored) {
        if (ignored && result.delivered()) result = {PostStatus::ignored, "Nothing under the pointer reacts to the click."};
        record["delivered"] = result.reachedApp();
        if (ignored) record["ignored"] = true;
        desktop_.record(record);
        return result;
    };
    if (!app) return finish(false);

    auto clickable = clickableAt(*app, event.location);
    std::optional<std::pair<size_t, int>> here;
    if (clickable) here = std::make_pair(clickable->app, clickable->node);
    bool isRight = event.type == MouseEventType::rightDown || event.type == MouseEventType::rightUp;
    // Presses are remembered per route and button, so a left release can't complete a right press,
    // nor a global release a press sent to the app. Moves, drags and other buttons also get the
    // left slot here, but return before touching it.
    auto& pressed = pressed_[{target.route, isRight ? MouseEventType::rightDown : MouseEventType::leftDown}];
    if (event.type == MouseEventType::leftDown || event.type == MouseEventType::rightDown) {
        // A press over nothing clickable stores an empty value, which also clears any earlier
        // press in this slot.
        pressed = here;
        return finish(false);
    }
    if (event.type == MouseEventType::otherUp) return finish(true);
    // Moves, drags and the other button's press are just recorded. A drag leaves the stored press
    // alone, so press, drag and release on one element still count as a click.
    if (event.type != MouseEventType::leftUp && event.type != MouseEventType::rightUp) return finish(false);
    // Two empty optionals compare equal, so without the check on here a press and release over
    // nothing would match. Both ends are already resolved to the clickable ancestor: pressing a
    // button's label and releasing on its icon is a match.
    bool sameElement = here && pressed == here;
    // A release uses up its press, so a second release without a new press is ignored.
    pressed.reset();
    if (!sameElement) return finish(true);

    const Node& candidate = desktop_.apps[clickable->app].nodes[static_cast<size_t>(clickable->node)];
    auto has = [&](std::string_view name) {
        return std::any_of(candidate.actions.begin(), candidate.actions.end(), [&](const Action& a) { return a.name == name; });
    };
    std::string action;
    // The right button has no fallback: without the menu action the release is ignored, even if
    // the element offers others.
    if (isRight) {
        if (has(ax::action::showMenu)) action = ax::action::showMenu;
    } else if (has(ax::action::press)) {
        action = ax::action::press;
    } else if (!candidate.actions.empty()) {
        action = candidate.actions.front().name;
    }
    if (action.empty()) return finish(true);
    // The release is recorded before the action it causes.
    finish(false);
    // The returned result describes the release alone; the outcome of the action doesn't alter it.
    performNodeAction(desktop_, *clickable, action, routeName(target.route));
    return result;
}

std::optional<NodeRef> SimInput::clickableAt(size_t app, Point point) const {
    auto hit = hitTest(desktop_, app, point);
    // An element of a hung app never counts as clickable, so clicks on it end as ignored.
    if (!hit || desktop_.apps[hit->app].hung) return std::nullopt;
    const App& owner = desktop_.apps[hit->app];
    // Climbs from the hit node towards the root, where a negative parent ends the loop. If node 7
    // doesn't react but its parent 3 does, 3 is returned.
    for (int node = hit->node; node >= 0; node = owner.nodes[static_cast<size_t>(node)].parent) {
        if (owner.nodes[static_cast<size_t>(node)].reactsToClicks) return NodeRef{hit->app, node};
    }
    return std::nullopt;
}

PostResult SimInput::postKey(const KeyEvent& event, const EventTarget& target) {
    Lock lock(desktop_.mutex);
    std::string text;
    icu::UnicodeString(event.unicodeText.data(), static_cast<int32_t>(event.unicodeText.size())).toUTF8String(text);
    nlohmann::json record = targetJSON(target);
    record["kind"] = "key";
    record["keyCode"] = event.keyCode;
    record["down"] = event.isDown;
    record["flags"] = event.flags;
    if (!text.empty()) record["text"] = text;
    PostResult result;
    auto appIndex = receivingApp(target, std::nullopt, result);
    record["delivered"] = result.reachedApp();

    // Typing reaches the focused text field unless a command or control key is held.
    bool shortcut = (event.flags & (ModifierFlag::command | ModifierFlag::control)) != 0;
    // Only key-down types, so a down and up pair enters its text once. Shift and other modifiers
    // don't block typing. A key sent to a hung app is still recorded, but changes no value.
    if (appIndex && event.isDown && !shortcut && !desktop_.apps[*appIndex].hung) {
        App& app = desktop_.apps[*appIndex];
        int focused = app.focusedElement;
        // The focus index can be negative or point at an element that is no longer alive; both
        // mean nothing is typed.
        if (focused >= 0 && desktop_.isAlive({*appIndex, focused})) {
            Node& node = app.nodes[static_cast<size_t>(focused)];
            if (hasTextEntryRole(node.attribute(attr::role))) {
                const AXValue* value = node.attribute(attr::value);
                std::string current = value && value->is<std::string>() ? *value->get<std::string>() : std::string();
                const AXValue* role = node.attribute(attr::role);
                std::string typed = typedText(text, *role->get<std::string>() == ax::role::textArea);
                // Such a field keeps its value, yet the record names it, showing where the key
                // arrived.
                if (node.ignoresWrites) {
                    record["element"] = Desktop::identityOf(app.info.pid, node.id);
                } else if (!typed.empty()) {
                    // The limit applies to the existing and typed text together, not to the new
                    // part alone.
                    node.setAttribute(attr::value, node.textLimit ? limitedText(current + typed, *node.textLimit) : current + typed);
                    record["element"] = Desktop::identityOf(app.info.pid, node.id);
                } else if (event.keyCode == deleteKeyCode) {
                    // Reached only when no typed text is left, for instance when the key carries
                    // 0x7F, which typedText drops. An empty value stays empty and the element is
                    // still recorded.
                    node.setAttribute(attr::value, withoutLastCharacter(current));
                    record["element"] = Desktop::identityOf(app.info.pid, node.id);
                }
            }
        }
    }
    desktop_.record(record);
    return result;
}

PostResult SimInput::postScroll(const ScrollEvent& event, const EventTarget& target) {
    Lock lock(desktop_.mutex);
    nlohmann::json record = targetJSON(target);
    record["kind"] = "scroll";
    record["x"] = event.location.x;
    record["y"] = event.location.y;
    record["deltaX"] = event.deltaX;
    record["deltaY"] = event.deltaY;
    PostResult result;
    auto app = receivingApp(target, event.location, result);
    if (app && result.delivered()) {
        // A scroll lands on the nearest scrollable element under the point, or on nothing.
        std::optional<NodeRef> scrolled;
        if (auto hit = hitTest(desktop_, *app, event.location); hit && !desktop_.apps[hit->app].hung) {
            const App& owner = desktop_.apps[hit->app];
            for (int node = hit->node; node >= 0; node = owner.nodes[static_cast<size_t>(node)].parent) {
                if (owner.nodes[static_cast<size_t>(node)].reactsToScrolling) {
                    scrolled = NodeRef{hit->app, node};
                    break;
                }
            }
        }
        // Scrolling moves nothing in the desktop; the element's identity in the record is its only
        // trace.
        if (scrolled) {
            const App& owner = desktop_.apps[scrolled->app];
            record["element"] = Desktop::identityOf(owner.info.pid, owner.nodes[static_cast<size_t>(scrolled->node)].id);
        } else {
            result = {PostStatus::ignored, "Nothing under the pointer scrolls."};
            record["ignored"] = true;
        }
    }
    // Read after the scroll target is settled, because the branch above may have changed result to
    // ignored.
    record["delivered"] = result.reachedApp();
    desktop_.record(record);
    return result;
}

}  // namespace tactory::sim
