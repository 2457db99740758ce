#pragma once

// Requests sent through XCB on an Xlib connection, so that many go out before the first answer is
// awaited: a batch costs one round trip to the server where Xlib's calls cost one each. Every
// request's error comes back with its own reply, so no sync is needed to learn which ones failed.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace tactory {

struct XcbFree {
    void operator()(void* reply) const { std::free(reply); }
};
// A reply as XCB allocates it; empty when the request failed or the connection broke.
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, XcbFree>;

// The reply to `cookie` read with XCB's `reply` function, the error (if any) dropped: a failed
// request answers nothing, as a window that has gone away does.
template <typename Reply, typename Cookie>
XcbReply<Reply> xcbReply(xcb_connection_t* connection, Reply* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                         Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<Reply> result(reply(connection, cookie, &error));
    std::free(error);
    return result;
}

// The same, noting in `failed` that the request failed (not touched when it succeeded).
template <typename Reply, typename Cookie>
XcbReply<Reply> xcbReply(xcb_connection_t* connection, Reply* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                         Cookie cookie, bool& failed) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<Reply> result(reply(connection, cookie, &error));
    if (error || !result) failed = true;
    std::free(error);
    return result;
}

// The XCB side of an Xlib connection.
xcb_connection_t* xcbConnection(Display* display);

// A property's request: up to 64 K items of any type, as the Xlib readers ask.
xcb_get_property_cookie_t requestProperty(xcb_connection_t* connection, uint32_t window, uint32_t property);
// An 8-bit property as text without trailing NULs; absent when missing or of another format.
std::optional<std::string> propertyText(const xcb_get_property_reply_t* reply);
// A 32-bit property's items; empty when missing or of another format.
std::vector<uint32_t> propertyItems(const xcb_get_property_reply_t* reply);

// After a batch: a connection that broke while the replies were awaited is handed to Xlib, whose
// break handling marks it lost, as a failed Xlib call would.
void noticeXcbBreak(Display* display, xcb_connection_t* connection);

}  // namespace tactory
