/*
 * Turns window properties fetched over XCB into strings and item lists, and hands a connection
 * broken on the way back to Xlib.
 */
#include "XcbReplies.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

namespace tactory {

xcb_connection_t* xcbConnection(Display* display) { return XGetXCBConnection(display); }

xcb_get_property_cookie_t requestProperty(xcb_connection_t* connection, uint32_t window, uint32_t property) {
    // The first 0 keeps the property in place after reading; 65536 counts 4-byte units, so at most
    // 262144 bytes come back.
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 65536);
}

std::optional<std::string> propertyText(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->type == XCB_NONE || reply->format != 8) return std::nullopt;
    auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
    // The length is in bytes and the text may hold inner NULs: "a\0b\0" becomes "a\0b", since only
    // trailing ones are dropped.
    std::string text(bytes, static_cast<size_t>(xcb_get_property_value_length(reply)));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::vector<uint32_t> propertyItems(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->type == XCB_NONE || reply->format != 32) return {};
    auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    // The value length is in bytes, so a 12-byte value gives 12 / 4 = 3 items.
    return std::vector<uint32_t>(items, items + xcb_get_property_value_length(reply) / 4);
}

void noticeXcbBreak(Display* display, xcb_connection_t* connection) {
    // Xlib's sync finds the shared connection broken and runs its break handlers.
    if (xcb_connection_has_error(connection)) XSync(display, False);
}

}  // namespace tactory
