/*
 * Turns Xlib property and window-tree queries into owned C++ values, so callers have no Xlib
 * buffer to free. The typed property helpers go through readProperty and check the format before
 * using its bytes or items. Nothing is cached: what a call returns is what the server answered at
 * that moment.
 */
#include "X11Properties.h"

namespace tactory {

// Xlib counts maxLength in 32-bit units, so 65536 reads at most 256 KiB; data past that stays
// unread.
std::optional<PropertyData> readProperty(Display* display, Window window, Atom property, long maxLength, Atom requiredType) {
    if (property == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, maxLength, False, requiredType, &type, &format, &count,
                           &remaining, &data) != Success) {
        return std::nullopt;
    }
    // A missing property or one of another type still returns Success, so the reported type has to
    // tell these cases apart.
    if (type == None || (requiredType != AnyPropertyType && type != requiredType)) {
        if (data) XFree(data);
        return std::nullopt;
    }
    PropertyData result;
    result.type = type;
    result.format = format;
    if (data) {
        if (format == 8) {
            result.bytes.assign(data, data + count);
        } else if (format == 16) {
            auto* values = reinterpret_cast<unsigned short*>(data);
            result.items.assign(values, values + count);
        } else if (format == 32) {
            // Xlib hands format 32 over as an array of longs, 8 bytes apiece on 64-bit Linux, so a
            // 32-bit pointer would misread it.
            auto* values = reinterpret_cast<unsigned long*>(data);
            result.items.assign(values, values + count);
        }
        XFree(data);
    }
    return result;
}

std::optional<std::string> stringProperty(Display* display, Window window, Atom property, Atom requiredType) {
    auto data = readProperty(display, window, property, 65536, requiredType);
    if (!data || data->format != 8) return std::nullopt;
    // Only NULs at the end are dropped; those between strings stay.
    std::string text(data->bytes.begin(), data->bytes.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::optional<unsigned long> cardinalProperty(Display* display, Window window, Atom property) {
    auto data = readProperty(display, window, property, 1, AnyPropertyType);
    if (!data || data->format != 32 || data->items.empty()) return std::nullopt;
    return data->items.front();
}

std::vector<unsigned long> listProperty(Display* display, Window window, Atom property, Atom requiredType) {
    auto data = readProperty(display, window, property, 65536, requiredType);
    if (!data || data->format != 32) return {};
    return data->items;
}

Window topLevelWindow(Display* display, Window window) {
    Window root = DefaultRootWindow(display);
    Window current = window;
    for (int depth = 0; depth < 64; ++depth) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &rootReturn, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == root || parent == 0) return current;
        current = parent;
    }
    // After 64 steps without meeting the root, the walk gives up and returns the starting window,
    // not the ancestor it had reached.
    return window;
}

std::optional<std::vector<Window>> childWindows(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    std::vector<Window> result;
    // Xlib leaves the list null for a childless window, which gives an empty vector, distinct from
    // the nullopt of a failed query.
    if (children) {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

}  // namespace tactory
