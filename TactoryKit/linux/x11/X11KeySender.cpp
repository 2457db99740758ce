/*
 * Resolves a keysym to a key code and shift level, builds a synthetic key event from them and
 * hands it to the server for one window. Both public methods share that path: an error trap is
 * opened first, keyFor does the lookup, post sends, and a sync brings back errors the server
 * raised before the trap is read. They part where the lookup finds nothing: send gives up, while
 * type binds the keysym to an unused key code around its press and release. That binding changes
 * the server's mapping for all clients, so the steps that undo it must run on every path after it.
 */
#include "X11KeySender.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

#include "Platform.h"
#include "X11ErrorTrap.h"

namespace tactory {
namespace {

// Shift can come from the caller's flags or from the key's own level; the bits are OR-ed, so
// having both is the same as having one. Command with a shifted key gives ControlMask | ShiftMask,
// 4 | 1 = 5.
unsigned int modifierMask(uint64_t flags, bool shifted) {
    unsigned int mask = shifted ? ShiftMask : 0;
    if (flags & ModifierFlag::shift) mask |= ShiftMask;
    // Command is Control on Linux desktops (see docs/atspi-mapping.md, "The Command key").
    if (flags & (ModifierFlag::control | ModifierFlag::command)) mask |= ControlMask;
    if (flags & ModifierFlag::option) mask |= Mod1Mask;
    return mask;
}

}  // namespace

unsigned long x11KeysymForCharacter(char32_t character) {
    if (character == '\n' || character == '\r') return XK_Return;
    if (character == '\t') return XK_Tab;
    if (character >= 0x20 && character <= 0x7E) return character;
    if (character >= 0xA0 && character <= 0xFF) return character;
    // Unicode keysyms are the code point plus a fixed offset: U+20AC becomes 0x010020AC.
    return 0x01000000UL + character;
}

std::optional<X11KeySender::Key> X11KeySender::keyFor(unsigned long keysym) {
    KeyCode code = XKeysymToKeycode(display_, static_cast<KeySym>(keysym));
    if (code == 0) return std::nullopt;
    // The unshifted level is tested first, so a key with the same symbol on both levels is pressed
    // without Shift. For 'A' on a key holding 'a' and 'A', level 0 differs and level 1 matches, so
    // shifted is true.
    bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != static_cast<KeySym>(keysym) &&
                   XkbKeycodeToKeysym(display_, code, 0, 1) == static_cast<KeySym>(keysym);
    return Key{code, shifted};
}

std::optional<unsigned char> X11KeySender::spareKeycode() {
    int minimum = 0, maximum = 0;
    XDisplayKeycodes(display_, &minimum, &maximum);
    int perKeycode = 0;
    // The result is one flat array with perKeycode entries for each code, starting at minimum.
    // With minimum 8 and 7 entries per code, code 10 owns entries 14 to 20.
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minimum), maximum - minimum + 1, &perKeycode);
    if (!map) return std::nullopt;
    std::optional<unsigned char> spare;
    // From the top: the highest key codes are the ones no keyboard has.
    for (int code = maximum; code >= minimum && !spare; --code) {
        bool empty = true;
        for (int level = 0; level < perKeycode; ++level) empty = empty && map[(code - minimum) * perKeycode + level] == NoSymbol;
        if (empty) spare = static_cast<unsigned char>(code);
    }
    XFree(map);
    return spare;
}

bool X11KeySender::post(unsigned long window, Key key, bool down, uint64_t flags) {
    XEvent event{};
    XKeyEvent& keyEvent = event.xkey;
    keyEvent.type = down ? KeyPress : KeyRelease;
    keyEvent.display = display_;
    keyEvent.window = window;
    keyEvent.root = DefaultRootWindow(display_);
    keyEvent.subwindow = None;
    keyEvent.time = CurrentTime;
    keyEvent.x = keyEvent.y = keyEvent.x_root = keyEvent.y_root = 1;
    keyEvent.state = modifierMask(flags, key.shifted);
    keyEvent.keycode = key.keycode;
    keyEvent.same_screen = True;
    // The status only tells whether the event could be encoded for the wire. A window that does
    // not exist shows up later as an X error, which is why callers also ask their trap.
    return XSendEvent(display_, window, True, down ? KeyPressMask : KeyReleaseMask, &event) != 0;
}

bool X11KeySender::send(unsigned long window, unsigned long keysym, bool down, uint64_t flags, std::string& problem) {
    X11ErrorTrap trap(display_);
    auto key = keyFor(keysym);
    // A lone press or release never borrows a key code, so a keysym without a key fails here
    // before anything is sent.
    if (!key) {
        problem = "The keyboard mapping has no key for keysym " + std::to_string(keysym) + ".";
        return false;
    }
    bool sent = post(window, *key, down, flags);
    XSync(display_, False);
    if (!sent || trap.failed()) {
        problem = "The key event could not be sent to window " + std::to_string(window) + ".";
        return false;
    }
    return true;
}

bool X11KeySender::type(unsigned long window, unsigned long keysym, uint64_t flags, std::string& problem) {
    X11ErrorTrap trap(display_);
    auto key = keyFor(keysym);
    std::optional<unsigned char> borrowed;
    int perKeycode = 0;
    if (!key) {
        borrowed = spareKeycode();
        if (!borrowed) {
            problem = "The keyboard mapping has no key for this character and no spare key code to bind it to.";
            return false;
        }
        KeySym* map = XGetKeyboardMapping(display_, *borrowed, 1, &perKeycode);
        if (map) XFree(map);
        // At least two entries, because both are written below even if the mapping query left
        // perKeycode at 0. With the keysym on both levels, the key means the same whether or not
        // flags hold Shift.
        std::vector<KeySym> bound(static_cast<size_t>(std::max(perKeycode, 2)), NoSymbol);
        bound[0] = bound[1] = static_cast<KeySym>(keysym);
        XChangeKeyboardMapping(display_, *borrowed, int(bound.size()), bound.data(), 1);
        XSync(display_, False);
        key = Key{*borrowed, false};
    }
    // If the press cannot be encoded the release is skipped, but control still reaches the
    // unbinding below.
    bool sent = post(window, *key, true, flags) && post(window, *key, false, flags);
    XSync(display_, False);
    if (borrowed) {
        // Always unbound again, so the user's keyboard mapping is what it was.
        std::vector<KeySym> cleared(static_cast<size_t>(std::max(perKeycode, 2)), NoSymbol);
        XChangeKeyboardMapping(display_, *borrowed, int(cleared.size()), cleared.data(), 1);
        XSync(display_, False);
    }
    // The trap has been open since before the binding, so a refused mapping change also ends here
    // as a failure.
    if (!sent || trap.failed()) {
        problem = "The key event could not be sent to window " + std::to_string(window) + ".";
        return false;
    }
    return true;
}

}  // namespace tactory
