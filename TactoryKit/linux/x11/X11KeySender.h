#pragma once

// Key events sent to one X window with XSendEvent, for the toolkits that take synthetic key events
// (Qt 5; GTK 3 and GTK 4 drop them). The event names a key code of the server's keyboard mapping
// and the modifier state; a keysym the mapping lacks is bound to a spare key code for the press
// and release and unbound right after, whatever happens in between.

#include <cstdint>
#include <optional>
#include <string>

typedef struct _XDisplay Display;

namespace tactory {

// The keysym that types a code point: Latin-1 as itself, others as Unicode keysyms; line breaks are
// Return and tabs Tab.
unsigned long x11KeysymForCharacter(char32_t character);

class X11KeySender {
public:
    explicit X11KeySender(Display* display) : display_(display) {}

    // Sends one press or release of `keysym` to `window` with the ModifierFlag bits of `flags`
    // (Command as Control). False, with `problem` saying why, when it cannot be sent.
    bool send(unsigned long window, unsigned long keysym, bool down, uint64_t flags, std::string& problem);
    // Sends a press and a release, binding the keysym to a spare key code meanwhile when needed.
    bool type(unsigned long window, unsigned long keysym, uint64_t flags, std::string& problem);

private:
    struct Key {
        unsigned char keycode = 0;
        bool shifted = false;
    };
    std::optional<Key> keyFor(unsigned long keysym);
    std::optional<unsigned char> spareKeycode();
    bool post(unsigned long window, Key key, bool down, uint64_t flags);

    Display* display_;
};

}  // namespace tactory
