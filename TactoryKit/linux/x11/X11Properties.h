#pragma once

// Reading X11 window properties and the window tree, for every part of the backend that asks the
// X server about windows.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace tactory {

struct PropertyData {
    Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;  // for format 8
    std::vector<unsigned long> items;  // for formats 16 and 32 (Xlib widens them to long)
};

// The property as the server holds it; absent when it is missing, when the request fails, or (with a
// required type) when it has another type.
std::optional<PropertyData> readProperty(Display* display, Window window, Atom property, long maxLength = 65536,
                                         Atom requiredType = AnyPropertyType);
// An 8-bit text property without trailing NULs.
std::optional<std::string> stringProperty(Display* display, Window window, Atom property,
                                          Atom requiredType = AnyPropertyType);
// The first item of a 32-bit property.
std::optional<unsigned long> cardinalProperty(Display* display, Window window, Atom property);
// Every item of a 32-bit property; empty when there is none.
std::vector<unsigned long> listProperty(Display* display, Window window, Atom property,
                                        Atom requiredType = AnyPropertyType);
// The top-level window holding `window` (the frame under a window manager): its ancestor whose
// parent is the root; `window` itself when the tree cannot be read.
Window topLevelWindow(Display* display, Window window);
// The window's children, bottom of the stacking order first; absent when the query fails.
std::optional<std::vector<Window>> childWindows(Display* display, Window window);

}  // namespace tactory
