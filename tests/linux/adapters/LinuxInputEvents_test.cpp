/*
 * Checks which input events are refused, how key codes become X keysyms, and what really arrives
 * at a window on a live X server. The first two tests need no display; the other two are skipped
 * without one. Those create a window over their own Xlib connection, send to it through the code
 * under test, and then drain the window's event queue until everything expected has come or 3 s
 * have passed. The window has to select its input events before anything is sent, since they would
 * otherwise not be queued for the test.
 */
#include "LinuxInputEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "LinuxSession.h"
#include "X11KeySender.h"

// Xlib's macros come after every C++ header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace tactory;

namespace {

// Code 0 is itself the key for "a". When a text is given it decides instead: key(0, true, u"Z")
// below has to type Z.
KeyEvent key(uint16_t code, bool down, std::u16string text = u"") {
    KeyEvent event;
    event.keyCode = code;
    event.isDown = down;
    event.unicodeText = std::move(text);
    return event;
}

}  // namespace

TEST(LinuxInputEvents, EventsForOneAppAreRefusedWithAReason) {
    // The session is left as constructed, without discover(), so it names no display and the test
    // gives the same result on a machine with an X server.
    LinuxSession session;
    LinuxInputEvents input(session);
    EventTarget app{InputRoute::toApp, 1234, std::nullopt};
    // Mouse, key and scroll events must all be refused alike, and with a message that tells the
    // caller why.
    for (const PostResult& result : {input.postMouse({}, app), input.postKey({}, app), input.postScroll({}, app)}) {
        EXPECT_EQ(result.status, PostStatus::unsupported);
        EXPECT_NE(result.message.find("not delivered on X11"), std::string::npos) << result.message;
    }
    // The global route needs a display.
    EventTarget global{InputRoute::global, 0, std::nullopt};
    PostResult result = input.postMouse({}, global);
    // Failed and not unsupported: the route itself exists, only the display it needs is missing.
    EXPECT_EQ(result.status, PostStatus::failed);
    EXPECT_NE(result.message.find("DISPLAY"), std::string::npos) << result.message;
}

TEST(LinuxInputEvents, KeyCodesMapToTheirUSLayoutKeys) {
    // The codes do not follow the alphabet, and the two zeros are different keys: 0x1D is the one
    // in the digit row, 0x52 the one on the keypad.
    const std::pair<uint16_t, unsigned long> cases[] = {
        {0x00, XK_a}, {0x08, XK_c}, {0x24, XK_Return}, {0x30, XK_Tab}, {0x31, XK_space}, {0x33, XK_BackSpace},
        {0x35, XK_Escape}, {0x75, XK_Delete}, {0x7B, XK_Left}, {0x7E, XK_Up}, {0x7A, XK_F1}, {0x6F, XK_F12},
        {0x1D, XK_0}, {0x52, XK_KP_0}, {0x4C, XK_KP_Enter},
    };
    for (const auto& [code, keysym] : cases) EXPECT_EQ(keysymForKeyCode(code), keysym) << code;
    EXPECT_FALSE(keysymForKeyCode(0x0A));  // the ISO section key has no US-layout key
    EXPECT_FALSE(keysymForKeyCode(0xFFFF));
}

TEST(LinuxInputEvents, GlobalClicksAndKeysReachTheWindowUnderThePointer) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) GTEST_SKIP() << "no X display (DISPLAY is not set)";
    Display* display = XOpenDisplay(name);
    if (!display) GTEST_SKIP() << "the X display cannot be opened";
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 20, 20, 200, 150, 0, 0, 0xffffff);
    XSizeHints hints{};
    // Marks position and size as the user's choice, which a window manager normally respects
    // instead of placing the window itself.
    hints.flags = USPosition | USSize;
    hints.x = 20;
    hints.y = 20;
    hints.width = 200;
    hints.height = 150;
    XSetWMNormalHints(display, window, &hints);
    XSelectInput(display, window, ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask | ExposureMask);
    XMapRaised(display, window);
    XSync(display, False);
    // Mapping happens in its own time when a window manager is involved. The wait of up to 2 s
    // matters because XSetInputFocus on a window that is not viewable is an X error.
    for (int i = 0; i < 100; ++i) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        if (attributes.map_state == IsViewable) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int x = 0, y = 0;
    Window child = 0;
    // A window manager may have moved or framed the window, so the server is asked where its point
    // 100, 75, the middle of 200 by 150, lies on the screen.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 100, 75, &x, &y, &child);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);

    // The pointer starts away from the click and goes back there once the click is over.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 600, 500);
    // Requests on two connections have no fixed order between them. The sync makes sure the
    // pointer has been moved before `input` sends anything over its own.
    XSync(display, False);
    LinuxSession session = LinuxSession::discover();
    LinuxInputEvents input(session);
    EventTarget global{InputRoute::global, 0, std::nullopt};
    MouseEvent down;
    down.type = MouseEventType::leftDown;
    down.location = {static_cast<double>(x), static_cast<double>(y)};
    MouseEvent up = down;
    up.type = MouseEventType::leftUp;
    EXPECT_TRUE(input.postMouse(down, global).delivered());
    EXPECT_TRUE(input.postMouse(up, global).delivered());
    EXPECT_TRUE(input.postKey(key(0x00, true), global).delivered());
    EXPECT_TRUE(input.postKey(key(0x00, false), global).delivered());
    EXPECT_TRUE(input.postKey(key(0, true, u"Z"), global).delivered());
    // A text with a character the layout cannot type is refused whole: none of it arrives.
    PostResult refused = input.postKey(key(0, true, u"q\u4e2d"), global);
    // The "q" could be typed on its own. A partial delivery would show up as an extra letter in
    // `typed`, which has to be exactly "aZ".
    EXPECT_EQ(refused.status, PostStatus::unsupported) << refused.message;
    // A lone high surrogate is half of a pair and stands for no character, so it is refused in the
    // same way.
    EXPECT_EQ(input.postKey(key(0, true, std::u16string(1, u'\xd800')), global).status, PostStatus::unsupported);

    bool pressed = false, released = false;
    std::string typed;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Ends early only when both button events and the whole text have arrived; otherwise it runs
    // to the deadline and the checks at the end report what is missing.
    while (std::chrono::steady_clock::now() < deadline && !(pressed && released && typed == "aZ")) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ButtonPress && event.xbutton.button == 1) {
                pressed = true;
                EXPECT_EQ(event.xbutton.x, 100);
                EXPECT_EQ(event.xbutton.y, 75);
            }
            if (event.type == ButtonRelease && event.xbutton.button == 1) released = true;
            if (event.type == KeyPress) {
                char text[8] = {};
                KeySym keysym = 0;
                // XLookupString applies the event's Shift state, which is what tells Z from z. It
                // does not end the text with a zero, so one byte of the cleared buffer is kept
                // back for that.
                if (XLookupString(&event.xkey, text, sizeof text - 1, &keysym, nullptr) > 0) typed += text;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The pointer goes back only once the settle time is over, so the check waits that long and
    // 300 ms more before it expects 600, 500 again.
    std::this_thread::sleep_for(LinuxInputEvents::pointerSettleTime + std::chrono::milliseconds(300));
    Window root = 0;
    int pointerX = 0, pointerY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &pointerX, &pointerY, &windowX, &windowY, &mask);
    EXPECT_EQ(pointerX, 600);
    EXPECT_EQ(pointerY, 500);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(released);
    EXPECT_EQ(typed, "aZ");
}

// Keys sent to one window (the route Qt takes): each arrives as a synthetic press and release with
// its modifier state; a character the keyboard mapping lacks is bound to a spare key code for its
// press and release only, and the mapping is as it was afterwards.
TEST(LinuxInputEvents, KeysSentToOneWindowBindAMissingCharacterOnlyWhileItIsSent) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) GTEST_SKIP() << "no X display (DISPLAY is not set)";
    Display* display = XOpenDisplay(name);
    Display* sending = XOpenDisplay(name);
    if (!display || !sending) GTEST_SKIP() << "the X display cannot be opened";
    // The window is never mapped or focused: the events are addressed to it directly and need
    // neither.
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 120, 80, 0, 0, 0xffffff);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask);
    XSync(display, False);
    const unsigned long euro = x11KeysymForCharacter(U'\u20ac');
    // Key code 0 means that no key of the mapping gives this character. Were the euro sign already
    // there, no spare key code would be needed and the test would show nothing.
    ASSERT_EQ(XKeysymToKeycode(sending, euro), 0) << "the test needs a layout without the euro sign";

    X11KeySender sender(sending);
    std::string problem;
    // The "a" takes the ordinary path with a key the mapping has, the euro sign the one with a
    // spare key code.
    ASSERT_TRUE(sender.type(window, x11KeysymForCharacter(U'a'), ModifierFlag::command, problem)) << problem;
    ASSERT_TRUE(sender.type(window, euro, 0, problem)) << problem;
    EXPECT_EQ(XKeysymToKeycode(sending, euro), 0) << "the spare key code is still bound";

    std::vector<XKeyEvent> events;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Two characters with a press and a release each make four events.
    while (std::chrono::steady_clock::now() < deadline && events.size() < 4) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress || event.type == KeyRelease) events.push_back(event.xkey);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    XCloseDisplay(sending);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, KeyPress);
    EXPECT_EQ(events[1].type, KeyRelease);
    // The X server sets this flag on events that a client sent with XSendEvent, so it tells them
    // from real key strokes.
    EXPECT_TRUE(events[0].send_event);
    // Command is Control on Linux.
    EXPECT_EQ(events[0].state & ControlMask, unsigned(ControlMask));
    // Press and release of the euro sign must use one key code, and not the one that belongs to
    // "a".
    EXPECT_EQ(events[2].keycode, events[3].keycode);
    EXPECT_NE(events[2].keycode, events[0].keycode);
}
