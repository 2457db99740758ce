/*
 * Posts mouse, scroll and key events by a route taken from the target. The global route plays them
 * through XTest; the per-app route goes through LinuxAppEvents, except that Qt apps outside
 * Wayland get their keys as X events sent to a window. The three post methods hold mutex_
 * throughout, and the helpers making X calls rely on openDisplay having set display_. Global
 * clicks and scrolls borrow the pointer: its position is saved before the move, and a thread
 * sharing mutex_ puts it back after a pause. Per-app presses leave records that decide how their
 * releases are answered.
 */
#include "LinuxInputEvents.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "AtspiKeyBindings.h"
#include "LinuxAccessibility.h"
#include "LinuxSession.h"
#include "TextUtilities.h"
#include "X11KeySender.h"
#include "WindowSystem.h"

namespace tactory {
namespace {

// The most wheel clicks one scroll event turns into.
constexpr int32_t largestScrollLines = 100;

// The refusal given when no LinuxAppEvents object was supplied, so there is nothing to carry an
// event to a single app.
const char* appRouteMessage =
    "Events addressed to one app are not delivered on X11: its toolkit ignores synthetic events sent to its "
    "windows. Use accessibility actions, or allow the global pointer.";

// "GTK 3" for "gtk3": the toolkit as messages name it.
std::string toolkitTitle(const std::string& label) {
    // rfind with position 0 can match only at the start, so it is a prefix test: "gtk4" gives "GTK
    // 4" and a bare "gtk" would give "GTK " with nothing after it.
    if (label.rfind("gtk", 0) == 0) return "GTK " + label.substr(3);
    if (label.rfind("qt", 0) == 0) return "Qt " + label.substr(2);
    // Firefox's and Chromium's toolkits name themselves with their version ("gecko153", "chromium1").
    if (label.rfind("gecko", 0) == 0) return "Gecko";
    if (label.rfind("chromium", 0) == 0) return "Chromium";
    // toolkitOf answers with an empty label for an app that is not on the accessibility bus; the
    // fallback still reads well as the start of a sentence. Unknown labels are shown as they are.
    return label.empty() ? "Its toolkit" : label;
}

// Why an event addressed to one app was not delivered, with what could not carry it.
PostResult notDelivered(const std::string& toolkit, const char* kind, const std::string& reason) {
    std::string message = toolkitTitle(toolkit) + " ignores synthetic " + kind + " events sent to its windows, so the event was not delivered";
    // A reason has to bring its own full stop, because one is added only when there is no reason.
    if (!reason.empty()) message += ": " + reason;
    else message += ".";
    return {PostStatus::unsupported, message};
}

// Control and Command set the same bit, so holding both gives the same combination as holding
// either. Command with Shift, for example, becomes shift | control. Flags other than these four
// are dropped.
uint32_t combinationModifiers(uint64_t flags) {
    uint32_t modifiers = 0;
    if (flags & ModifierFlag::shift) modifiers |= KeyBindingModifier::shift;
    // Command is Control on Linux desktops (docs/atspi-mapping.md, "The Command key").
    if (flags & (ModifierFlag::control | ModifierFlag::command)) modifiers |= KeyBindingModifier::control;
    if (flags & ModifierFlag::option) modifiers |= KeyBindingModifier::alt;
    return modifiers;
}

// What a key types when no Control, Alt or Command is held: its character, upper-case with Shift.
// The keypad's keys type their characters on every layout. With Shift only letters are typed (as
// capitals): what Shift makes of another key depends on the layout, and a wrong character is worse
// than none.
std::string typedCharacter(unsigned long keysym, uint64_t flags) {
    if (flags & (ModifierFlag::control | ModifierFlag::command | ModifierFlag::option)) return "";
    // Keypad digits are moved onto the ordinary digits by their distance from zero: XK_KP_5 is
    // XK_KP_0 + 5 and becomes XK_0 + 5, the character '5'.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) keysym = XK_0 + (keysym - XK_KP_0);
    const std::pair<unsigned long, char> keypad[] = {{XK_KP_Multiply, '*'}, {XK_KP_Add, '+'}, {XK_KP_Subtract, '-'},
                                                     {XK_KP_Decimal, '.'}, {XK_KP_Divide, '/'}, {XK_KP_Equal, '='}};
    for (const auto& [key, character] : keypad) {
        if (keysym == key) keysym = static_cast<unsigned char>(character);
    }
    // For printable ASCII the keysym equals the character code, so the cast below is exact.
    // Return, the arrows and the function keys have keysyms far above 0x7E and therefore type
    // nothing here.
    if (keysym < 0x20 || keysym > 0x7E) return "";
    char character = static_cast<char>(keysym);
    if (flags & ModifierFlag::shift) {
        // The keypad was already turned into characters above, so Shift with a keypad digit also
        // ends here with no text, while Shift with XK_a goes on to give "A".
        if (character < 'a' || character > 'z') return "";
        character = static_cast<char>(character - 'a' + 'A');
    }
    return std::string(1, character);
}

// The text of a typing event as UTF-8; absent for broken UTF-16.
std::optional<std::string> utf8Text(const std::u16string& text) {
    GError* error = nullptr;
    // The length is passed in 16-bit units, which is what both char16_t and gunichar2 hold. The
    // returned buffer belongs to this function and is released with g_free once copied; on failure
    // it is the GError that has to be freed.
    gchar* converted = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()), glong(text.size()), nullptr, nullptr, &error);
    if (!converted) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    std::string result(converted);
    g_free(converted);
    return result;
}

// The code points of a typing event; absent for broken UTF-16.
std::optional<std::u32string> codePoints(const std::u16string& text) {
    std::u32string points;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate must be followed directly by a low one, and the pair becomes one code
        // point. 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The ++i below
        // consumes the low half, so the loop does not meet it again as a lone surrogate.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Half a pair refuses the whole text, so callers never get a partial list of points.
            return std::nullopt;
        }
        points.push_back(c);
    }
    return points;
}

// X11 carries pointer coordinates as signed 16-bit numbers, so a larger value would wrap round to
// a wrong place. Rounding comes first, so 10.6 becomes 11; 40000 is held at 32767, and NaN or
// infinity becomes 0, since a range check alone would not catch NaN.
int clampedCoordinate(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::clamp(saturatingTruncatedInt64(std::round(value)), int64_t{-32768}, int64_t{32767}));
}

}  // namespace

// Gives the unshifted symbol of a key; capitals and shortcuts come from the event's flags. The
// table is built once, on the first call. A code that is not listed gives nullopt, which callers
// turn into an unsupported result.
std::optional<unsigned long> keysymForKeyCode(uint16_t keyCode) {
    static const std::unordered_map<uint16_t, unsigned long> keysyms = {
        {0x00, XK_a}, {0x01, XK_s}, {0x02, XK_d}, {0x03, XK_f}, {0x04, XK_h}, {0x05, XK_g}, {0x06, XK_z},
        {0x07, XK_x}, {0x08, XK_c}, {0x09, XK_v}, {0x0B, XK_b}, {0x0C, XK_q}, {0x0D, XK_w}, {0x0E, XK_e},
        {0x0F, XK_r}, {0x10, XK_y}, {0x11, XK_t}, {0x12, XK_1}, {0x13, XK_2}, {0x14, XK_3}, {0x15, XK_4},
        {0x16, XK_6}, {0x17, XK_5}, {0x18, XK_equal}, {0x19, XK_9}, {0x1A, XK_7}, {0x1B, XK_minus}, {0x1C, XK_8},
        {0x1D, XK_0}, {0x1E, XK_bracketright}, {0x1F, XK_o}, {0x20, XK_u}, {0x21, XK_bracketleft}, {0x22, XK_i},
        {0x23, XK_p}, {0x24, XK_Return}, {0x25, XK_l}, {0x26, XK_j}, {0x27, XK_apostrophe}, {0x28, XK_k},
        {0x29, XK_semicolon}, {0x2A, XK_backslash}, {0x2B, XK_comma}, {0x2C, XK_slash}, {0x2D, XK_n},
        {0x2E, XK_m}, {0x2F, XK_period}, {0x30, XK_Tab}, {0x31, XK_space}, {0x32, XK_grave},
        {0x33, XK_BackSpace}, {0x35, XK_Escape}, {0x37, XK_Control_L}, {0x38, XK_Shift_L},
        {0x39, XK_Caps_Lock}, {0x3A, XK_Alt_L}, {0x3B, XK_Control_L}, {0x3C, XK_Shift_R}, {0x3D, XK_Alt_R},
        {0x3E, XK_Control_R}, {0x40, XK_F17}, {0x41, XK_KP_Decimal}, {0x43, XK_KP_Multiply}, {0x45, XK_KP_Add},
        {0x47, XK_Clear}, {0x4B, XK_KP_Divide}, {0x4C, XK_KP_Enter}, {0x4E, XK_KP_Subtract}, {0x4F, XK_F18},
        {0x50, XK_F19}, {0x51, XK_KP_Equal}, {0x52, XK_KP_0}, {0x53, XK_KP_1}, {0x54, XK_KP_2}, {0x55, XK_KP_3},
        {0x56, XK_KP_4}, {0x57, XK_KP_5}, {0x58, XK_KP_6}, {0x59, XK_KP_7}, {0x5A, XK_F20}, {0x5B, XK_KP_8},
        {0x5C, XK_KP_9}, {0x60, XK_F5}, {0x61, XK_F6}, {0x62, XK_F7}, {0x63, XK_F3}, {0x64, XK_F8},
        {0x65, XK_F9}, {0x67, XK_F11}, {0x69, XK_F13}, {0x6A, XK_F16}, {0x6B, XK_F14}, {0x6D, XK_F10},
        {0x6F, XK_F12}, {0x71, XK_F15}, {0x72, XK_Help}, {0x73, XK_Home}, {0x74, XK_Page_Up}, {0x75, XK_Delete},
        {0x76, XK_F4}, {0x77, XK_End}, {0x78, XK_F2}, {0x79, XK_Page_Down}, {0x7A, XK_F1}, {0x7B, XK_Left},
        {0x7C, XK_Right}, {0x7D, XK_Down}, {0x7E, XK_Up},
    };
    auto found = keysyms.find(keyCode);
    if (found == keysyms.end()) return std::nullopt;
    return found->second;
}

// The range is wider than the table above: 0x36 and 0x3F are modifiers here but have no entry in
// keysymForKeyCode. The per-app paths therefore test this first, or those two codes would be
// refused as unknown keys.
bool isModifierKeyCode(uint16_t keyCode) { return keyCode >= 0x36 && keyCode <= 0x3F; }

namespace {

// Why the global route cannot be taken: without an X display on a Wayland session, XTest has
// nothing to post to.
std::string globalRouteProblem(const LinuxSession& session) {
    // The session's own explanation serves in all cases but one: a Wayland session with no X
    // display, where the text below also says which route remains.
    if (session.display || !session.wayland) return session.displayProblem();
    return "Global input is not available on this Wayland session: Tactory posts it through X11, and there is no "
           "X display (DISPLAY is not set). Events go to the apps through their accessible objects only.";
}

}  // namespace

// Both pointers may be null. Without appEvents the per-app route refuses events, and without
// windows no window can be found for a Qt app's keys. The Wayland flag selects the wording of
// refusals and keeps Qt keys off the X window path.
LinuxInputEvents::LinuxInputEvents(const LinuxSession& session, LinuxAppEvents* appEvents, WindowSystem* windows)
    : connection_(session.display, globalRouteProblem(session)), appEvents_(appEvents), windows_(windows),
      wayland_(session.usesWaylandWindowSystem()) {}

// On Wayland the refusal names the window system as the cause instead of the app's toolkit, since
// there the limit holds whatever the toolkit is.
PostResult LinuxInputEvents::notDeliveredHere(const std::string& toolkit, const char* kind, const std::string& reason) {
    if (!wayland_) return notDelivered(toolkit, kind, reason);
    std::string message = std::string("Wayland delivers ") + kind +
                          " events only to the focused window, and none to a window in the background, so the event "
                          "was not delivered";
    message += reason.empty() ? "." : ": " + reason;
    return {PostStatus::unsupported, message};
}

LinuxInputEvents::~LinuxInputEvents() {
    {
        // stopping_ is set under the mutex that the restorer thread holds while testing it, so the
        // change cannot fall between its test and its wait and leave the thread asleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // A pointer still to go back goes back now.
        if (restoreAt_ && savedPointer_ && buttonsHeld_ == 0) {
            if (Display* display = connection_.get()) {
                XTestFakeMotionEvent(display, -1, clampedCoordinate(savedPointer_->x), clampedCoordinate(savedPointer_->y), CurrentTime);
                XFlush(display);
            }
        }
    }
    // The lock is released before this point. The thread needs mutex_ to return from its wait, so
    // joining while holding it would never end.
    restoreChanged_.notify_all();
    if (restorer_.joinable()) restorer_.join();
}

// Must run before anything uses display_, as the connection can hand out a different display
// later. The XTEST query is repeated only when the generation number changes, so hasXTest_ always
// belongs to the display in use.
PostResult LinuxInputEvents::openDisplay() {
    display_ = connection_.get();
    if (!display_) return {PostStatus::failed, connection_.problem()};
    if (connection_.generation() != generation_) {
        generation_ = connection_.generation();
        int event = 0, error = 0, major = 0, minor = 0;
        hasXTest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
    }
    return {PostStatus::delivered, ""};
}

// Checks that XTest can be used before a global event touches any state. The delivered result it
// returns is the one callers pass on through flushed.
PostResult LinuxInputEvents::globalRoute() {
    PostResult opened = openDisplay();
    if (!opened.delivered()) return opened;
    if (!hasXTest_) return {PostStatus::unsupported, "The X server lacks the XTEST extension, so input cannot be posted."};
    return opened;
}

PostResult LinuxInputEvents::flushed(const PostResult& route) {
    // Xlib buffers requests, so nothing is certain to have left the process before the flush. The
    // connection is tested afterwards because writing the buffer can be what shows that it is
    // gone. Delivered therefore means handed to the X server, not acted on by an app.
    XFlush(display_);
    if (connection_.lost()) return {PostStatus::failed, connection_.problem()};
    return route;
}

// Has to be called before the motion event, or the position saved would be the gesture's own. With
// the user's pointer at (10, 20), a click at (500, 300) saves (10, 20) on its first event, and the
// events after it keep that value.
void LinuxInputEvents::rememberPointer() {
    // A gesture that begins before the last one's pointer went back keeps the first position.
    restoreAt_.reset();
    if (savedPointer_ || buttonsHeld_ > 0) return;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    // XQueryPointer returns False when the pointer is on another screen. Nothing is saved then,
    // and so nothing is restored later.
    if (XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask)) {
        savedPointer_ = Point{double(rootX), double(rootY)};
    }
}

// Called with mutex_ held when a gesture ends. Each call sets a fresh deadline, so a quick series
// of clicks moves the pointer back once, after the last of them, and not in between.
void LinuxInputEvents::schedulePointerRestore() {
    if (!savedPointer_ || buttonsHeld_ > 0) return;
    restoreAt_ = std::chrono::steady_clock::now() + pointerSettleTime;
    // The thread is started by the first gesture that needs it and then kept for later ones. It
    // begins by locking mutex_, so it waits until the post method that started it has returned.
    if (!restorer_.joinable()) {
        try {
            restorer_ = std::thread([this] { restoreWhenSettled(); });
        } catch (const std::system_error&) {
            // No thread to wait for the pointer to settle: it goes back at once.
            restoreAt_.reset();
            Point back = *savedPointer_;
            savedPointer_.reset();
            if (Display* display = connection_.get()) {
                XTestFakeMotionEvent(display, -1, clampedCoordinate(back.x), clampedCoordinate(back.y), CurrentTime);
                XFlush(display);
            }
            return;
        }
    }
    // Wakes the thread so that it waits for the new deadline; if it was waiting without one,
    // nothing else would wake it.
    restoreChanged_.notify_all();
}

// Runs on the restorer thread until the destructor sets stopping_. Both waits release mutex_, so
// events can be posted meanwhile; outside the waits the thread holds it, which keeps its X calls
// from mixing with those of a post method.
void LinuxInputEvents::restoreWhenSettled() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!restoreAt_) {
            restoreChanged_.wait(lock);
            continue;
        }
        // Any wake-up other than a timeout means that the deadline or stopping_ may have changed,
        // so the loop starts again and reads both afresh.
        if (restoreChanged_.wait_until(lock, *restoreAt_) != std::cv_status::timeout) continue;
        // A timeout alone is not enough: a post method may have held mutex_ as the time ran out
        // and cancelled or moved the deadline. rememberPointer clears restoreAt_ without a
        // notification, so this test is what makes that cancellation count.
        if (!restoreAt_ || std::chrono::steady_clock::now() < *restoreAt_) continue;
        restoreAt_.reset();
        // Moving the pointer while a button is down would drag whatever is held.
        if (!savedPointer_ || buttonsHeld_ > 0) continue;
        Point back = *savedPointer_;
        savedPointer_.reset();
        if (Display* display = connection_.get()) {
            XTestFakeMotionEvent(display, -1, clampedCoordinate(back.x), clampedCoordinate(back.y), CurrentTime);
            XFlush(display);
        }
    }
}

std::string LinuxInputEvents::toolkitName(pid_t pid) { return appEvents_ ? appEvents_->toolkitOf(pid) : ""; }

PostResult LinuxInputEvents::postMouse(const MouseEvent& event, const EventTarget& target) {
    std::lock_guard lock(mutex_);
    if (target.route == InputRoute::toApp) return mouseToApp(event, target.pid);
    PostResult route = globalRoute();
    if (!route.delivered()) return route;
    rememberPointer();
    // Screen -1 stands for the screen the pointer is on. The move precedes the button event
    // because XTest buttons act wherever the pointer is.
    XTestFakeMotionEvent(display_, -1, clampedCoordinate(event.location.x), clampedCoordinate(event.location.y), CurrentTime);
    // X numbers the buttons 1 left, 2 middle and 3 right. Zero means that the event only moves the
    // pointer.
    unsigned int button = 0;
    bool press = false;
    switch (event.type) {
    case MouseEventType::moved:
    case MouseEventType::leftDragged: break;
    case MouseEventType::leftDown: button = 1; press = true; break;
    case MouseEventType::leftUp: button = 1; break;
    case MouseEventType::rightDown: button = 3; press = true; break;
    case MouseEventType::rightUp: button = 3; break;
    case MouseEventType::otherDown: button = 2; press = true; break;
    case MouseEventType::otherUp: button = 2; break;
    }
    if (button) {
        // Modifiers go down before the button and come up after it, so the app sees them held for
        // the whole click: Shift down, button down, button up, Shift up.
        if (press) pressModifiers(event.flags, true);
        XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
        if (!press) pressModifiers(event.flags, false);
        // The floor at zero covers a release that had no press. A count of -1 would make the next
        // press bring it to 0, as if no button were held, and the pointer could be moved back in
        // the middle of a drag.
        buttonsHeld_ = std::max(0, buttonsHeld_ + (press ? 1 : -1));
        // The gesture is over: the pointer goes back to where the user left it.
        if (!press) schedulePointerRestore();
    }
    return flushed(route);
}

// A left click on an editable text puts the caret there (the move checks, the release acts); every
// other mouse event addressed to one app is not delivered.
PostResult LinuxInputEvents::mouseToApp(const MouseEvent& event, pid_t pid) {
    if (!appEvents_) return {PostStatus::unsupported, appRouteMessage};
    // The events of one click may differ by less than one unit on each axis: (100, 100) matches
    // (100.9, 99.2) but not (101, 100). The process must be the same too.
    auto samePlace = [&](const PendingClick& click) {
        return click.pid == pid && std::fabs(click.point.x - event.location.x) < 1 && std::fabs(click.point.y - event.location.y) < 1;
    };
    switch (event.type) {
        case MouseEventType::moved:
        case MouseEventType::leftDown: {
            // A move to this place has already passed the check, so the press that follows does
            // not ask the app again.
            if (event.type == MouseEventType::leftDown && pendingClick_ && samePlace(*pendingClick_)) return {PostStatus::delivered, ""};
            pendingClick_.reset();
            // With perform false the app is only asked whether the click could be carried out.
            // Refusing at the press keeps the caller from believing that a click has begun.
            PostResult check = appEvents_->clickAt(pid, event.location, false);
            if (!check.delivered()) return notDeliveredHere(toolkitName(pid), "mouse", check.message);
            pendingClick_ = PendingClick{pid, event.location};
            return check;
        }
        case MouseEventType::leftUp: {
            bool pending = pendingClick_ && samePlace(*pendingClick_);
            // Forgotten before the click is carried out, so a second release at the same place is
            // refused and does not click again.
            pendingClick_.reset();
            if (!pending) return notDeliveredHere(toolkitName(pid), "mouse", "a release without its press.");
            PostResult clicked = appEvents_->clickAt(pid, event.location, true);
            // Only an unsupported result gets the explanation of the route; a failure is passed on
            // with its own message.
            if (clicked.status == PostStatus::unsupported) return notDeliveredHere(toolkitName(pid), "mouse", clicked.message);
            return clicked;
        }
        case MouseEventType::rightDown:
        case MouseEventType::rightUp:
        case MouseEventType::otherDown:
        case MouseEventType::otherUp:
        case MouseEventType::leftDragged:
            pendingClick_.reset();
            return notDeliveredHere(toolkitName(pid), "mouse", "right and middle clicks and drags have no accessible counterpart.");
    }
    return {PostStatus::unsupported, appRouteMessage};
}

PostResult LinuxInputEvents::postScroll(const ScrollEvent& event, const EventTarget& target) {
    std::lock_guard lock(mutex_);
    if (target.route == InputRoute::toApp) {
        if (!appEvents_) return {PostStatus::unsupported, appRouteMessage};
        PostResult scrolled = appEvents_->scrollAt(target.pid, event.location, event.deltaY, event.deltaX);
        if (scrolled.status == PostStatus::unsupported) return notDeliveredHere(toolkitName(target.pid), "scroll", scrolled.message);
        return scrolled;
    }
    PostResult route = globalRoute();
    if (!route.delivered()) return route;
    rememberPointer();
    XTestFakeMotionEvent(display_, -1, clampedCoordinate(event.location.x), clampedCoordinate(event.location.y), CurrentTime);
    // Wheel buttons: 4 up, 5 down, 6 left, 7 right; one click per line.
    auto wheel = [this](int32_t lines, unsigned int positive, unsigned int negative) {
        // INT32_MIN has no positive counterpart, so negating it would overflow; it gets the cap
        // directly. A deltaY of -3 gives three clicks of button 5, one of 250 gives 100 clicks of
        // button 4, and 0 gives none.
        int32_t count = std::min(largestScrollLines, lines < 0 ? (lines == INT32_MIN ? largestScrollLines : -lines) : lines);
        unsigned int button = lines > 0 ? positive : negative;
        for (int32_t i = 0; i < count; ++i) {
            XTestFakeButtonEvent(display_, button, True, CurrentTime);
            XTestFakeButtonEvent(display_, button, False, CurrentTime);
        }
    };
    wheel(event.deltaY, 4, 5);
    wheel(event.deltaX, 6, 7);
    schedulePointerRestore();
    return flushed(route);
}

// Returns false, having sent nothing, when the layout has no key for the symbol. On a US layout
// '!' is the second level of the '1' key, so its press is sent as Shift down, key down, Shift up.
bool LinuxInputEvents::pressKeysym(unsigned long keysym, bool down) {
    KeyCode code = XKeysymToKeycode(display_, static_cast<KeySym>(keysym));
    if (code == 0) return false;
    // A symbol on the shifted level of its key needs Shift held.
    bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != static_cast<KeySym>(keysym) &&
                   XkbKeycodeToKeysym(display_, code, 0, 1) == static_cast<KeySym>(keysym);
    KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (shifted && down && shift) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    // Shift comes up straight after the press, so it does not carry over to the next character of
    // a text.
    if (shifted && down && shift) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    return true;
}

void LinuxInputEvents::pressModifiers(uint64_t flags, bool down) {
    // Shortcuts that use Command elsewhere use Control on Linux desktops.
    const std::pair<uint64_t, unsigned long> modifiers[] = {
        {ModifierFlag::control, XK_Control_L}, {ModifierFlag::command, XK_Control_L},
        {ModifierFlag::option, XK_Alt_L}, {ModifierFlag::shift, XK_Shift_L}};
    for (const auto& [flag, keysym] : modifiers) {
        if (!(flags & flag)) continue;
        // Both flags stand for the same Control key, so with both set it is pressed or released
        // once and not twice.
        if (flag == ModifierFlag::command && (flags & ModifierFlag::control)) continue;
        if (KeyCode code = XKeysymToKeycode(display_, static_cast<KeySym>(keysym))) {
            XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
        }
    }
}

PostResult LinuxInputEvents::postKey(const KeyEvent& event, const EventTarget& target) {
    std::lock_guard lock(mutex_);
    if (target.route == InputRoute::toApp) return keyToApp(event, target.pid);
    PostResult route = globalRoute();
    if (!route.delivered()) return route;
    // Text takes precedence: when it is present, the key code and the flags of the event are not
    // used on this route.
    if (!event.unicodeText.empty()) {
        // Characters are typed on the key press; the release of a text event has nothing to do.
        if (!event.isDown) return route;
        // Every character is checked before the first is typed, so a refused text types nothing.
        auto points = codePoints(event.unicodeText);
        if (!points) return {PostStatus::unsupported, "The text holds a broken UTF-16 surrogate."};
        std::vector<unsigned long> keysyms;
        for (char32_t c : *points) {
            unsigned long keysym = x11KeysymForCharacter(c);
            if (XKeysymToKeycode(display_, static_cast<KeySym>(keysym)) == 0) {
                return {PostStatus::unsupported, "The keyboard layout has no key that types this character."};
            }
            keysyms.push_back(keysym);
        }
        for (unsigned long keysym : keysyms) {
            // The result can be ignored here because the loop above found a key for each of these
            // symbols.
            pressKeysym(keysym, true);
            pressKeysym(keysym, false);
        }
        return flushed(route);
    }
    auto keysym = keysymForKeyCode(event.keyCode);
    if (!keysym) return {PostStatus::unsupported, "Key code " + std::to_string(event.keyCode) + " has no X11 key."};
    if (event.isDown) pressModifiers(event.flags, true);
    bool pressed = pressKeysym(*keysym, event.isDown);
    if (!event.isDown) pressModifiers(event.flags, false);
    // The flush comes before the missing key is reported, because modifier events may already be
    // waiting in the buffer and have to go out either way.
    PostResult sent = flushed(route);
    if (!sent.delivered()) return sent;
    if (!pressed) return {PostStatus::unsupported, "The keyboard layout has no key for key code " + std::to_string(event.keyCode) + "."};
    return route;
}

// Keys for one app: Qt takes them as X events sent to its window; other toolkits get their effect
// through the app's accessible objects. Never XTest: that would type into whatever has the focus.
PostResult LinuxInputEvents::keyToApp(const KeyEvent& event, pid_t pid) {
    if (!appEvents_) return {PostStatus::unsupported, appRouteMessage};
    std::string toolkit = toolkitName(pid);
    // Escape closes a menu this process opened, in every toolkit: its press closes it, its release
    // goes with it.
    if (event.unicodeText.empty() && keysymForKeyCode(event.keyCode) == XK_Escape &&
        (event.flags & (ModifierFlag::command | ModifierFlag::control | ModifierFlag::option | ModifierFlag::shift)) == 0) {
        // If no menu was open, nothing is recorded and Escape goes on as an ordinary key, with its
        // release following the same way.
        if (event.isDown && appEvents_->closeOpenMenu(pid)) {
            escapedMenu_[pid] = true;
            return {PostStatus::delivered, ""};
        }
        // The record is used up by one release. A process without one reads as false, since the
        // map creates the entry with that value.
        if (!event.isDown && escapedMenu_[pid]) {
            escapedMenu_[pid] = false;
            return {PostStatus::delivered, ""};
        }
    }
    // On Wayland there is no X window to send Qt its keys: Qt goes the accessible way too.
    if (toolkit.rfind("qt", 0) == 0 && !wayland_) return keyToQtApp(event, pid);
    if (!event.unicodeText.empty()) {
        // The whole text went in with the press, so its release only repeats whether that
        // succeeded.
        if (!event.isDown) return {keyDownDelivered_[pid] ? PostStatus::delivered : PostStatus::unsupported, ""};
        auto text = utf8Text(event.unicodeText);
        if (!text) return {PostStatus::unsupported, "The text holds a broken UTF-16 surrogate."};
        PostResult typed = appEvents_->typeText(pid, *text);
        keyDownDelivered_[pid] = typed.delivered();
        if (typed.status == PostStatus::unsupported) return notDeliveredHere(toolkit, "key", typed.message);
        return typed;
    }
    // A modifier alone does nothing in the app: it is held for the key that follows, whose flags carry it.
    if (isModifierKeyCode(event.keyCode)) return {PostStatus::delivered, ""};
    auto keysym = keysymForKeyCode(event.keyCode);
    if (!keysym) return {PostStatus::unsupported, "Key code " + std::to_string(event.keyCode) + " has no X11 key."};
    if (!event.isDown) {
        // Taking the record and clearing it together lets one press answer for one release; a
        // further release is refused.
        bool pressed = keyDownDelivered_[pid];
        keyDownDelivered_[pid] = false;
        if (pressed) return {PostStatus::delivered, ""};
        return notDeliveredHere(toolkit, "key", "a release without its press.");
    }
    KeyCombination combination = normalizedKeyCombination(combinationModifiers(event.flags), *keysym);
    // The app side gets the combination and also the character the key would type, which is empty
    // when Control, Command or Option is held. Key code 0x00 with Shift, for instance, passes "A".
    PostResult pressed = appEvents_->pressKey(pid, combination, typedCharacter(*keysym, event.flags));
    // Uses reachedApp() and not delivered(), so the release follows whether the press got to the
    // app, which is a separate question from the status reported for it.
    keyDownDelivered_[pid] = pressed.reachedApp();
    if (pressed.status == PostStatus::unsupported) return notDeliveredHere(toolkit, "key", pressed.message);
    return pressed;
}

// Expects appEvents_ to be set, which keyToApp has checked. Asking for the title also moves the
// app's focus where that is possible, so this is more than a lookup and must come before the key
// is sent.
std::optional<unsigned long> LinuxInputEvents::keyWindowOf(pid_t pid) {
    if (!windows_) return std::nullopt;
    std::optional<std::string> title = appEvents_->prepareKeyTarget(pid);
    std::optional<unsigned long> first;
    for (const auto& window : windows_->clientWindows()) {
        if (window.pid != pid || !window.isViewable || window.isOverrideRedirect) continue;
        // The first window in the list with that exact title wins, even if several share it. If
        // none matches, the first visible ordinary window of the process is used.
        if (title && window.title == title) return window.windowID;
        if (!first) first = window.windowID;
    }
    return first;
}

PostResult LinuxInputEvents::keyToQtApp(const KeyEvent& event, pid_t pid) {
    // Only the connection is needed here and not XTEST, because the keys are sent as events to one
    // window.
    PostResult opened = openDisplay();
    if (!opened.delivered()) return opened;
    auto window = keyWindowOf(pid);
    if (!window) return {PostStatus::failed, "Process " + std::to_string(pid) + " has no window on the X server to send keys to."};
    X11KeySender sender(display_);
    std::string problem;
    if (!event.unicodeText.empty()) {
        if (!event.isDown) return {PostStatus::delivered, ""};
        auto points = codePoints(event.unicodeText);
        if (!points) return {PostStatus::unsupported, "The text holds a broken UTF-16 surrogate."};
        for (char32_t c : *points) {
            if (!sender.type(*window, x11KeysymForCharacter(c), 0, problem)) return {PostStatus::failed, problem};
        }
        return flushed({PostStatus::delivered, ""});
    }
    std::optional<unsigned long> keysym;
    if (isModifierKeyCode(event.keyCode)) {
        // Modifiers have a table of their own because keysymForKeyCode does not list 0x36. Codes
        // 0x39 and 0x3F are left out on purpose of the check below, which answers them as
        // delivered.
        const std::pair<uint16_t, unsigned long> modifiers[] = {
            {0x37, XK_Control_L}, {0x36, XK_Control_R}, {0x38, XK_Shift_L}, {0x3C, XK_Shift_R}, {0x3A, XK_Alt_L},
            {0x3D, XK_Alt_R}, {0x3B, XK_Control_L}, {0x3E, XK_Control_R}};
        for (const auto& [code, modifier] : modifiers) {
            if (code == event.keyCode) keysym = modifier;
        }
        // Caps Lock and Function change nothing a sent event carries.
        if (!keysym) return {PostStatus::delivered, ""};
    } else {
        keysym = keysymForKeyCode(event.keyCode);
    }
    if (!keysym) return {PostStatus::unsupported, "Key code " + std::to_string(event.keyCode) + " has no X11 key."};
    // Qt runs the shortcuts of a window (its menus' and buttons' keys) only while the window is
    // active. In the background, an object whose action carries the combination as its published
    // key binding is performed instead; otherwise the key is sent, and the answer says that the app
    // may ignore it.
    KeyCombination combination = normalizedKeyCombination(combinationModifiers(event.flags), *keysym);
    // Shift alone does not make a shortcut, so a capital letter is sent straight to the window.
    // Control, Alt or Super together with an ordinary key does.
    bool shortcut = !isModifierKeyCode(event.keyCode) &&
                    (combination.modifiers & (KeyBindingModifier::control | KeyBindingModifier::alt | KeyBindingModifier::super));
    // When the active window is unknown the comparison is also unequal, so the app's window is
    // then treated as being in the background.
    bool inBackground = shortcut && windows_ && windows_->activeWindow() != std::optional<uint32_t>(uint32_t(*window));
    if (inBackground && !event.isDown) {
        // If the press was carried out through an accessible object, the window never saw it, so
        // the release is kept back as well.
        bool performed = qtShortcutPerformed_[pid];
        qtShortcutPerformed_[pid] = false;
        if (performed) return {PostStatus::delivered, ""};
    }
    if (inBackground && event.isDown) {
        // The typed character is left empty because a shortcut enters no text; only an action
        // bound to the combination should answer.
        PostResult bound = appEvents_->pressKey(pid, combination, "");
        qtShortcutPerformed_[pid] = bound.delivered();
        if (bound.delivered()) return bound;
    }
    if (!sender.send(*window, *keysym, event.isDown, event.flags, problem)) return {PostStatus::failed, problem};
    PostResult sent = flushed({PostStatus::delivered, ""});
    // Only the press carries this warning. Its release is sent too and reported as delivered.
    if (inBackground && event.isDown && sent.delivered()) {
        return {PostStatus::ignored, "Qt carries out a window's shortcuts only while the window is active, and this window "
                                     "is in the background: the key was sent to it, but a shortcut of its menus or buttons "
                                     "does not run there."};
    }
    return sent;
}

}  // namespace tactory
