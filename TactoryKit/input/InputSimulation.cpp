/*
 * Builds each gesture as a sequence of events, posts them one at a time through the platform's
 * input service and pauses between them. The targeted and global clicks share one loop and differ
 * in the EventTarget passed to it, while each drag has its own sequence. Post results are checked
 * as they come back, so a sequence stops with an exception at the first event that did not reach
 * the app. No state is kept between calls. Raising a window is separate: it goes through
 * accessibility and reports failure by returning false.
 */
#include "InputSimulation.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "AccessibilityVocabulary.h"
#include "ComputerUseError.h"
#include "KeyPressParser.h"
#include "Pause.h"
#include "TextUtilities.h"

namespace tactory::InputSimulation {
namespace {

MouseEventType downType(MouseButtonKind button) {
    switch (button) {
        case MouseButtonKind::left: return MouseEventType::leftDown;
        case MouseButtonKind::right: return MouseEventType::rightDown;
        case MouseButtonKind::middle: return MouseEventType::otherDown;
    }
    // Reached only for a value with no case above. upType falls back to the left button too, so a
    // press and its release still pair up.
    return MouseEventType::leftDown;
}

MouseEventType upType(MouseButtonKind button) {
    switch (button) {
        case MouseButtonKind::left: return MouseEventType::leftUp;
        case MouseButtonKind::right: return MouseEventType::rightUp;
        case MouseButtonKind::middle: return MouseEventType::otherUp;
    }
    return MouseEventType::leftUp;
}

EventTarget toProcess(pid_t pid) { return {InputRoute::toApp, pid, std::nullopt}; }
EventTarget atGlobalPath() { return {InputRoute::global, 0, std::nullopt}; }

// Posts one mouse event; an event that did not reach the app fails.
PostResult postMouseOrFail(Platform& platform, const MouseEvent& event, const EventTarget& target) {
    PostResult result = platform.input().postMouse(event, target);
    // PostStatus::ignored is not a failure here: click and pressKey look for it in results that
    // have already passed this kind of check.
    if (!result.reachedApp()) {
        throw ComputerUseError::message("Mouse event " + std::to_string(mouseEventTypeNumber(event.type)) +
                                        " was not delivered: " + result.message);
    }
    return result;
}

std::string pointText(Point point) {
    return "(" + std::to_string(saturatingTruncatedInt64(point.x)) + ", " + std::to_string(saturatingTruncatedInt64(point.y)) + ")";
}

// Returns the number of whole clicks. A double click is two rounds of moved, down and up, all six
// events with click state 2, and 6 × 0.03 = 0.18 s of pauses. A count of 0 or less still gives one
// round, but its events carry the count as given.
int64_t click(Platform& platform, Point point, MouseButtonKind button, int64_t clickCount, const EventTarget& target) {
    int64_t repetitions = std::max<int64_t>(clickCount, 1);
    for (int64_t i = 0; i < repetitions; ++i) {
        for (MouseEventType type : {MouseEventType::moved, downType(button), upType(button)}) {
            MouseEvent event;
            event.type = type;
            event.location = point;
            event.clickState = clickCount;
            PostResult result = postMouseOrFail(platform, event, target);
            pause(platform, mouseEventPause);
            // Only a release on the app route is judged; an ignored move or press passes. Of three
            // clicks, an ignored second release has i = 1 and returns 1, while an ignored first
            // release throws, so a caller never receives 0.
            if (type == upType(button) && result.status == PostStatus::ignored && target.route == InputRoute::toApp) {
                if (i > 0) return i;
                throw ComputerUseError::message("The click at " + pointText(point) +
                                                " reached the app, but nothing there reacted to it.");
            }
        }
    }
    return repetitions;
}

MouseEvent mouseEvent(MouseEventType type, Point location) {
    MouseEvent event;
    event.type = type;
    event.location = location;
    return event;
}

// Linear interpolation: fraction 0 gives `from` and 1 gives `to`, up to rounding. Halfway from (0,
// 0) to (30, 40) is (15, 20).
Point along(Point from, Point to, double fraction) {
    return {from.x + (to.x - from.x) * fraction, from.y + (to.y - from.y) * fraction};
}

}  // namespace

int mouseEventTypeNumber(MouseEventType type) {
    switch (type) {
        case MouseEventType::moved: return 5;
        case MouseEventType::leftDown: return 1;
        case MouseEventType::leftUp: return 2;
        case MouseEventType::rightDown: return 3;
        case MouseEventType::rightUp: return 4;
        case MouseEventType::otherDown: return 25;
        case MouseEventType::otherUp: return 26;
        case MouseEventType::leftDragged: return 6;
    }
    // Reached only for a value with no case above; an error message would then show 0.
    return 0;
}

int64_t clickTargeted(Platform& platform, Point point, MouseButtonKind button, int64_t clickCount, pid_t pid) {
    return click(platform, point, button, clickCount, toProcess(pid));
}

// The count is dropped because the early return in click needs the app route: here either all
// repetitions are sent or an exception leaves.
void clickGlobally(Platform& platform, Point point, MouseButtonKind button, int64_t clickCount) {
    click(platform, point, button, clickCount, atGlobalPath());
}

// Stays in double until both bounds are checked, since casting an out-of-range double to int32_t
// is undefined. Half a page gives 6 lines; 0.01 pages is 0.12 lines, which rounds to 0 and is
// raised to 1. The negated comparison also sends NaN and negative counts to 1.
int32_t scrollLineCount(double pages) {
    double lines = std::round(pages * scrollLinesPerPage);
    if (!(lines >= 1)) return 1;
    if (lines >= 2147483647.0) return 2147483647;
    return static_cast<int32_t>(lines);
}

// Up and left are positive, down and right negative, so one page down is a deltaY of -12. The
// words must match exactly; with any other direction both deltas are 0. Lines stay within 1 ...
// 2147483647, so the negation cannot overflow.
ScrollEvent scrollEvent(Point point, const std::string& direction, double pages) {
    int32_t lines = scrollLineCount(pages);
    ScrollEvent event;
    event.location = point;
    event.deltaY = direction == "up" ? lines : direction == "down" ? -lines : 0;
    event.deltaX = direction == "left" ? lines : direction == "right" ? -lines : 0;
    return event;
}

void scrollGlobally(Platform& platform, Point point, const std::string& direction, double pages) {
    PostResult result = platform.input().postScroll(scrollEvent(point, direction, pages), atGlobalPath());
    if (!result.reachedApp()) throw ComputerUseError::message("The scroll event was not delivered: " + result.message);
    pause(platform, scrollEventPause);
}

void dragTargeted(Platform& platform, Point from, Point to, pid_t pid) {
    EventTarget target = toProcess(pid);
    auto post = [&](MouseEventType type, Point point) {
        MouseEvent event;
        event.type = type;
        event.location = point;
        event.clickState = 1;
        postMouseOrFail(platform, event, target);
        pause(platform, mouseEventPause);
    };
    post(MouseEventType::moved, from);
    post(MouseEventType::leftDown, from);
    // Counting from 1 through the step count puts the last dragged event at `to`, where the
    // release follows. Without the conversion to double, integer division would give 0 for all
    // steps but the last.
    for (int i = 1; i <= targetedDragSteps; ++i) post(MouseEventType::leftDragged, along(from, to, double(i) / targetedDragSteps));
    post(MouseEventType::leftUp, to);
}

// From (0, 0) to (30, 40) the distance is 50, and 50 / 4 = 12.5 gives 13 steps. A distance of 20
// would give 5 and is raised to 10; 400 would give 100 and is cut to 60.
int dragStepCount(Point from, Point to) {
    double distance = std::hypot(to.x - from.x, to.y - from.y);
    double steps = std::ceil(distance / 4);
    if (!(steps >= 10)) return 10;  // also NaN
    // Tested before the cast so that a huge or infinite distance never reaches it.
    if (steps > 60) return 60;
    return static_cast<int>(steps);
}

std::optional<int64_t> dragGestureEventNumber(Platform&) { return std::nullopt; }

void dragGlobally(Platform& platform, Point from, Point to) {
    dragGloballyWithEventNumber(platform, from, to, dragGestureEventNumber(platform));
}

void dragGloballyWithEventNumber(Platform& platform, Point from, Point to, std::optional<int64_t> eventNumber) {
    EventTarget target = atGlobalPath();
    // Takes the event by value, so the click state is set on a copy; the initial move gets click
    // state 1 as well.
    auto post = [&](MouseEvent event) {
        event.clickState = 1;
        postMouseOrFail(platform, event, target);
        pause(platform, mouseEventPause);
    };
    post(mouseEvent(MouseEventType::moved, from));
    MouseEvent down = mouseEvent(MouseEventType::leftDown, from);
    // The press, the drags and the release must share one number to count as one gesture; the move
    // before them carries none.
    down.eventNumber = eventNumber;
    post(down);
    // Comes on top of the pause inside post, so the button is held for 0.08 s before the first
    // dragged event.
    pause(platform, globalDragPressPause);
    int steps = dragStepCount(from, to);
    Point previous = from;
    for (int i = 1; i <= steps; ++i) {
        MouseEvent dragged = mouseEvent(MouseEventType::leftDragged, along(from, to, double(i) / steps));
        dragged.eventNumber = eventNumber;
        dragged.flags = 0;
        // Deltas are whole numbers, but `previous` keeps the unrounded location, so each is
        // measured from the exact last position. A level drag of 100 takes 25 steps, each with
        // deltaX 4 and deltaY 0.
        dragged.deltaX = std::round(dragged.location.x - previous.x);
        dragged.deltaY = std::round(dragged.location.y - previous.y);
        previous = dragged.location;
        post(dragged);
    }
    MouseEvent up = mouseEvent(MouseEventType::leftUp, to);
    up.eventNumber = eventNumber;
    post(up);
}

// Walks the text by ICU character boundaries and packs whole characters greedily into chunks. With
// a limit of 4, "abc" followed by a two-unit emoji gives "abc" and then the emoji, since 3 + 2
// exceeds 4. Empty text gives no chunks.
std::vector<std::u16string> keyboardUnicodeChunks(const std::string& text, size_t maxUTF16Units) {
    if (maxUTF16Units == 0) throw ComputerUseError::message("The chunk size for typing must be positive.");
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the boundaries independent of the user's language settings.
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) throw ComputerUseError::message("Failed to create keyboard event.");
    // The iterator refers to this string rather than owning a copy, so `unicode` must stay alive
    // and unchanged until the loop ends.
    characters->setText(unicode);
    std::vector<std::u16string> chunks;
    std::u16string current;
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        // ICU boundaries are UTF-16 offsets, so they index the buffer directly.
        std::u16string character(reinterpret_cast<const char16_t*>(unicode.getBuffer()) + start, static_cast<size_t>(end - start));
        // The emptiness test keeps an oversized character from pushing an empty chunk ahead of
        // itself.
        if (!current.empty() && current.size() + character.size() > maxUTF16Units) {
            chunks.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before it is filled
            // again.
            current.clear();
        }
        current += character;
    }
    if (!current.empty()) chunks.push_back(std::move(current));
    return chunks;
}

// 150 ASCII characters make chunks of 64, 64 and 22 units: six key events and 0.06 s of pauses.
void typeText(Platform& platform, const std::string& text, pid_t pid) {
    EventTarget target = toProcess(pid);
    for (const auto& chunk : keyboardUnicodeChunks(text, typedChunkUnits)) {
        for (bool down : {true, false}) {
            KeyEvent event;
            // The characters travel in unicodeText, not in the key code; 0 is also the code of "a"
            // in KeyPressParser's table.
            event.keyCode = 0;
            event.isDown = down;
            event.unicodeText = chunk;
            PostResult result = platform.input().postKey(event, target);
            if (!result.reachedApp()) throw ComputerUseError::message("The keyboard event was not delivered: " + result.message);
        }
        pause(platform, typedChunkPause);
    }
}

// Parsing comes first, so a bad combination throws before any key goes down. For "ctrl+shift+c"
// the flags grow to control, then control and shift; c goes down and up under both; then shift and
// control are released.
std::string pressKey(Platform& platform, const std::string& combination, pid_t pid) {
    ParsedKeyPress parsed = KeyPressParser::parse(combination);
    EventTarget target = toProcess(pid);
    auto post = [&](uint16_t keyCode, bool down, uint64_t flags, const char* what) {
        KeyEvent event;
        event.keyCode = keyCode;
        event.isDown = down;
        event.flags = flags;
        PostResult result = platform.input().postKey(event, target);
        if (!result.reachedApp()) throw ComputerUseError::message(std::string(what) + " was not delivered: " + result.message);
        return result;
    };
    uint64_t flags = 0;
    for (const auto& modifier : parsed.modifiers) {
        flags |= modifier.flag;
        post(modifier.keyCode, true, flags, "The modifier key down event");
    }
    PostResult pressed = post(parsed.keyCode, true, flags, "The key event");
    post(parsed.keyCode, false, flags, "The key event");
    for (auto modifier = parsed.modifiers.rbegin(); modifier != parsed.modifiers.rend(); ++modifier) {
        // The release still carries its own modifier's flag, which is cleared only afterwards for
        // the releases that follow.
        post(modifier->keyCode, false, flags, "The modifier key up event");
        flags &= ~modifier->flag;
    }
    pause(platform, keyCombinationPause);
    // Only the result of the key's own press decides the note; the modifiers and the releases just
    // have to reach the app.
    if (pressed.status == PostStatus::ignored) return "The key reached the app, but it may have ignored it: " + pressed.message;
    return pressed.message;
}

// Picks one window and tries only that one: if the focused window cannot be raised, the window
// list is not consulted. The list serves when the focused attribute is missing or holds something
// other than an element.
bool raiseAppWindowViaAccessibility(Platform& platform, pid_t pid) {
    Accessibility& accessibility = platform.accessibility();
    AXElement application = accessibility.applicationElement(pid);
    std::optional<AXElement> window;
    if (auto focused = accessibility.copyAttributeValue(application, ax::attribute::focusedWindow); focused && focused->is<AXElement>()) {
        window = *focused->get<AXElement>();
    } else if (auto windows = accessibility.copyAttributeValue(application, ax::attribute::windows); windows) {
        if (auto list = windows->elementList(); list && !list->empty()) window = list->front();
    }
    if (!window) return false;
    if (auto actions = accessibility.copyActionNames(*window)) {
        // Action names are compared without regard to ASCII case, so an app that spells the action
        // differently in case still matches.
        bool canRaise = std::any_of(actions->begin(), actions->end(),
                                    [](const std::string& name) { return asciiLowercased(name) == "axraise"; });
        if (canRaise && accessibility.performAction(*window, ax::action::raise) == AXError::success) return true;
    }
    // Also reached when the raise action is offered but fails. An attribute whose settability
    // cannot be read is skipped like one that is not settable.
    for (std::string_view attribute : {ax::attribute::main, ax::attribute::focused}) {
        auto settable = accessibility.isAttributeSettable(*window, attribute);
        if (settable && *settable && accessibility.setAttributeValue(*window, attribute, AXValue(true)) == AXError::success) {
            return true;
        }
    }
    return false;
}

}  // namespace tactory::InputSimulation
