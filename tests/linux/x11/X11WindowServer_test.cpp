/*
 * Tests window layering, pixel conversion and the X11 window server, from plain functions up to a
 * real display. The first tests need no X server: they pass in type names, byte arrays and a
 * session without a display. The live tests share a fixture that opens its own connection, puts
 * plain coloured windows on it and asks a server object built from the discovered session what it
 * sees. Window managers act with a delay, so the tests that create windows wait until the server
 * lists them before they check further. Without a usable DISPLAY the live tests are skipped.
 */
#include "X11WindowServer.h"
#include "X11PixelConversion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "LinuxSession.h"
#include "LinuxWorkspace.h"

// Xlib's macros (None, Bool, Status) come last, after every C++ header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace tactory;

// The "above" state raises an ordinary window from 0 to 3 but leaves a dock at 20, so it must not
// pull down a window whose type already puts it higher. Override-redirect gives 101 when no type
// is named.
TEST(X11WindowLayer, FollowsTheWindowType) {
    struct Case {
        std::vector<std::string> types;
        bool above;
        bool overrideRedirect;
        int64_t layer;
    };
    const Case cases[] = {
        {{}, false, false, 0},
        {{"_NET_WM_WINDOW_TYPE_NORMAL"}, false, false, 0},
        {{"_NET_WM_WINDOW_TYPE_DIALOG"}, false, false, 0},
        {{"_NET_WM_WINDOW_TYPE_UTILITY"}, false, false, 3},
        {{"_NET_WM_WINDOW_TYPE_DOCK"}, false, false, 20},
        {{"_NET_WM_WINDOW_TYPE_POPUP_MENU"}, false, true, 101},
        {{"_NET_WM_WINDOW_TYPE_TOOLTIP"}, false, true, 101},
        {{"_NET_WM_WINDOW_TYPE_DND"}, false, true, 500},
        {{"_NET_WM_WINDOW_TYPE_DESKTOP"}, false, false, -1000},
        // Unknown types are skipped for the next one the window names.
        {{"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_NORMAL"}, false, false, 0},
        // An override-redirect window that names no type is a popup; "above" lifts ordinary windows.
        {{}, false, true, 101},
        {{"_NET_WM_WINDOW_TYPE_NORMAL"}, true, false, 3},
        {{"_NET_WM_WINDOW_TYPE_DOCK"}, true, false, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(x11WindowLayer(c.types, c.above, c.overrideRedirect), c.layer)
            << (c.types.empty() ? "(no type)" : c.types.back()) << " above=" << c.above;
    }
}

// The format lists the red, green and blue masks, the depth, the bits per pixel and whether the
// bytes are little endian. In the first case the bytes 30 20 10 00 form the number 0x00102030, and
// the red mask 0xff0000 takes 0x10 from it.
TEST(X11PixelConversion, UsesTheVisualsMasksAndByteOrder) {
    struct Case {
        const char* name;
        X11PixelFormat format;
        std::vector<uint8_t> pixel;
        std::array<uint8_t, 4> rgba;
    };
    // Narrow channels are stretched to the full range: 1f f8 reads as 0xf81f, where red and blue
    // are both 31 of 31 and become 255. In the half transparent case the colour is divided by its
    // alpha, 0x40 * 255 / 0x80 = 127.5, rounded to 0x80. At a depth of 24 the spare byte is no
    // alpha, and the result is opaque.
    const Case cases[] = {
        {"24-bit BGRX little endian", {0xff0000, 0xff00, 0xff, 24, 32, true}, {0x30, 0x20, 0x10, 0x00}, {0x10, 0x20, 0x30, 255}},
        {"24-bit XRGB big endian", {0xff0000, 0xff00, 0xff, 24, 32, false}, {0x00, 0x10, 0x20, 0x30}, {0x10, 0x20, 0x30, 255}},
        {"24-bit RGBX masks swapped", {0xff, 0xff00, 0xff0000, 24, 32, true}, {0x10, 0x20, 0x30, 0x00}, {0x10, 0x20, 0x30, 255}},
        {"16-bit 565", {0xf800, 0x07e0, 0x001f, 16, 16, true}, {0x1f, 0xf8}, {255, 0, 255, 255}},
        {"packed 24 bits a pixel", {0xff0000, 0xff00, 0xff, 24, 24, true}, {0x03, 0x02, 0x01}, {0x01, 0x02, 0x03, 255}},
        // Depth 32: premultiplied alpha in the bits outside the colour masks.
        {"32-bit ARGB half transparent", {0xff0000, 0xff00, 0xff, 32, 32, true}, {0x40, 0x40, 0x40, 0x80}, {0x80, 0x80, 0x80, 0x80}},
        {"32-bit ARGB clear", {0xff0000, 0xff00, 0xff, 32, 32, true}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The image is a single pixel, so the row length is the size of the pixel itself: 4, 2 or
        // 3 bytes.
        RGBAImage image = convertX11Pixels(c.pixel.data(), 1, 1, static_cast<int>(c.pixel.size()), c.format);
        // The size checks are ASSERTs because the lines below index into the pixels.
        ASSERT_EQ(image.width, 1) << c.name;
        ASSERT_EQ(image.pixels.size(), 4u) << c.name;
        EXPECT_EQ(image.pixels[0], c.rgba[0]) << c.name;
        EXPECT_EQ(image.pixels[1], c.rgba[1]) << c.name;
        EXPECT_EQ(image.pixels[2], c.rgba[2]) << c.name;
        EXPECT_EQ(image.pixels[3], c.rgba[3]) << c.name;
    }
}

TEST(X11PixelConversion, HonoursRowPaddingAndRejectsEmptyImages) {
    // Two rows of one pixel, each row padded to 8 bytes.
    const uint8_t rows[] = {1, 2, 3, 0, 9, 9, 9, 9, 4, 5, 6, 0, 9, 9, 9, 9};
    // The second row starts at byte 8, past the padding of nines. Its bytes 4, 5, 6 are blue,
    // green, red, so the second output pixel has red 6 at index 4 and blue 4 at index 6.
    RGBAImage image = convertX11Pixels(rows, 1, 2, 8, {0xff0000, 0xff00, 0xff, 24, 32, true});
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels[4], 6);
    EXPECT_EQ(image.pixels[6], 4);
    // A width of zero and absent data both give an image of width 0, which callers can test for.
    EXPECT_EQ(convertX11Pixels(rows, 0, 2, 8, {}).width, 0);
    EXPECT_EQ(convertX11Pixels(nullptr, 1, 1, 4, {}).width, 0);
}

// Building the server without a display must not throw. The capture question is answered with
// false, while the queries throw an error that carries the problem text handed to the constructor.
TEST(X11WindowServer, WithoutADisplaySaysWhatIsMissing) {
    LinuxSession session;  // no display named
    X11WindowServer server(session.display, session.displayProblem());
    EXPECT_FALSE(server.canCaptureScreen());
    try {
        server.onScreenWindows();
        FAIL() << "expected PlatformUnavailableError";
    } catch (const PlatformUnavailableError& error) {
        EXPECT_NE(std::string(error.what()).find("DISPLAY is not set"), std::string::npos) << error.what();
    }
    EXPECT_THROW(server.displays(), PlatformUnavailableError);
    EXPECT_THROW(server.captureWindow(1, 10, 10, std::chrono::milliseconds(100)), PlatformUnavailableError);
}

namespace {

// A plain X11 window of one colour, owned by this process, for the live tests; `namesProcess` false
// leaves out _NET_WM_PID, as Tk does.
class SolidWindow {
public:
    // The colour goes to the X server as a raw pixel value, so it equals the RGB number on a
    // visual with 8-bit red, green and blue masks in that order.
    SolidWindow(Display* display, int x, int y, int width, int height, unsigned long rgb, const char* title,
                const char* type = nullptr, bool namesProcess = true)
        : display_(display) {
        window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, rgb);
        // Xlib takes properties of format 32 as an array of long, even where long has 64 bits, so
        // a pid_t passed here would be read past its end.
        long pid = getpid();
        if (namesProcess) {
            XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        }
        XStoreName(display, window_, title);
        if (type) {
            Atom atom = XInternAtom(display, type, False);
            XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(&atom), 1);
        }
        // Keep the asked-for position under a window manager too.
        XSizeHints hints{};
        // These flags mark position and size as chosen by the user, which window managers tend to
        // respect more than a program's own wish.
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = width;
        hints.height = height;
        XSetWMNormalHints(display, window_, &hints);
        XMapRaised(display, window_);
        // Sends the queued requests and waits until the X server has handled them. A window
        // manager may still map the window later, hence the waiting in the fixture.
        XSync(display, False);
    }
    // Needs the connection to be open still. Windows local to a test body are destroyed before
    // TearDown closes the display.
    ~SolidWindow() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    // X resource ids use at most 29 bits, so the narrower type loses nothing.
    uint32_t id() const { return static_cast<uint32_t>(window_); }
    void raise() {
        XRaiseWindow(display_, window_);
        XSync(display_, False);
    }

private:
    Display* display_;
    Window window_;
};

// The windows are made on display_, a connection of the test's own, and are observed through
// server_. An answer therefore has to come by way of the X server and not from state shared
// between the two.
class X11WindowServerLive : public ::testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) GTEST_SKIP() << "no X display (DISPLAY is not set)";
        display_ = XOpenDisplay(name);
        if (!display_) GTEST_SKIP() << "the X display " << name << " cannot be opened";
        session_ = LinuxSession::discover();
        server_ = std::make_unique<X11WindowServer>(session_.display, session_.displayProblem());
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that skipped the test, so both members may still be
        // null here.
        server_.reset();
        if (display_) XCloseDisplay(display_);
    }

    // Waits until the window list shows the window, as window managers map windows a moment later.
    std::optional<WindowInfo> waitForWindow(uint32_t id) {
        // Up to 100 rounds with a pause of 20 ms give a window about two seconds to appear before
        // the result is absent.
        for (int attempt = 0; attempt < 100; ++attempt) {
            XSync(display_, False);
            for (const WindowInfo& window : server_->onScreenWindows().value_or(std::vector<WindowInfo>{})) {
                if (window.windowID == id) return window;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // Rows are packed without padding, four bytes a pixel: (5, 5) in an image 240 wide starts at
    // (5 * 240 + 5) * 4 = 4820. The caller must keep x and y inside the image, as there is no
    // check.
    std::array<uint8_t, 4> pixelAt(const RGBAImage& image, int x, int y) {
        size_t offset = (static_cast<size_t>(y) * image.width + x) * 4;
        return {image.pixels[offset], image.pixels[offset + 1], image.pixels[offset + 2], image.pixels[offset + 3]};
    }

    Display* display_ = nullptr;
    LinuxSession session_;
    std::unique_ptr<X11WindowServer> server_;
};

}  // namespace

TEST_F(X11WindowServerLive, ListsOwnWindowWithPidTitleBoundsAndLayer) {
    SolidWindow window(display_, 40, 50, 300, 200, 0x2040c0, "Tactory list probe");
    SolidWindow tooltip(display_, 400, 50, 120, 30, 0x000000, "Tactory tooltip probe", "_NET_WM_WINDOW_TYPE_UTILITY");
    auto info = waitForWindow(window.id());
    ASSERT_TRUE(info) << "the window list lacks the window";
    EXPECT_EQ(info->ownerPID, getpid());
    EXPECT_EQ(info->title.value_or(""), "Tactory list probe");
    EXPECT_EQ(info->layer, 0);
    // Size alone is compared, since a window manager may shift the window to make room for its
    // frame.
    EXPECT_EQ(info->bounds.size, (Size{300, 200}));
    auto utility = waitForWindow(tooltip.id());
    ASSERT_TRUE(utility);
    EXPECT_EQ(utility->layer, 3);
    // Front to back: the window mapped last is in front.
    auto windows = *server_->onScreenWindows();
    // Gives the index in the front-to-back list, where smaller means nearer the front. A missing
    // window gets the list's length, so a missing tooltip would fail the comparison below.
    auto position = [&windows](uint32_t id) {
        return std::find_if(windows.begin(), windows.end(), [id](const WindowInfo& w) { return w.windowID == id; }) -
               windows.begin();
    };
    EXPECT_LT(position(tooltip.id()), position(window.id()));
}

// A window without _NET_WM_PID belongs to the process of the client that made it, with a window
// manager and without one.
TEST_F(X11WindowServerLive, AWindowThatDoesNotNameItsProcessBelongsToItsClient) {
    SolidWindow window(display_, 60, 70, 240, 160, 0x804020, "Tactory unnamed probe", nullptr, false);
    auto info = waitForWindow(window.id());
    ASSERT_TRUE(info) << "the window list lacks the window";
    // The window was made over a connection opened by this process, so the process behind that
    // client is the test itself.
    EXPECT_EQ(info->ownerPID, getpid());
}

TEST_F(X11WindowServerLive, CapturesAWindowEvenWhenCovered) {
    SolidWindow back(display_, 60, 60, 240, 160, 0x10e020, "Tactory capture probe");
    auto info = waitForWindow(back.id());
    ASSERT_TRUE(info);
    // The cover spans x 100 to 220 and y 100 to 180 on the root, inside the first window's 60 to
    // 300 and 60 to 220. It is created after the first one was listed, so that it ends up on top.
    SolidWindow cover(display_, 100, 100, 120, 80, 0xff0000, "Tactory cover probe");
    ASSERT_TRUE(waitForWindow(cover.id()));
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    auto image = server_->captureWindow(back.id(), 240, 160, std::chrono::milliseconds(2000));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 240);
    ASSERT_EQ(image->height, 160);
    EXPECT_EQ(pixelAt(*image, 5, 5), (std::array<uint8_t, 4>{0x10, 0xe0, 0x20, 255}));
    // The covered middle still shows the window's own colour, not the red cover.
    EXPECT_EQ(pixelAt(*image, 120, 80), (std::array<uint8_t, 4>{0x10, 0xe0, 0x20, 255}));
}

TEST_F(X11WindowServerLive, CaptureOfAMissingWindowIsAbsent) {
    EXPECT_FALSE(server_->captureWindow(0, 10, 10, std::chrono::milliseconds(100)));
    // This number is wider than the 29 bits of an X id, so no client can own such a window. The
    // failed captures must not change the answer of canCaptureScreen afterwards.
    EXPECT_FALSE(server_->captureWindow(0x7ffffff0, 10, 10, std::chrono::milliseconds(100)));
    EXPECT_TRUE(server_->canCaptureScreen());
}

TEST_F(X11WindowServerLive, DisplaysHaveOnePrimaryAtTheFront) {
    auto displays = server_->displays();
    ASSERT_FALSE(displays.empty());
    EXPECT_TRUE(displays.front().isPrimary);
    EXPECT_EQ(std::count_if(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.isPrimary; }), 1);
    int screen = DefaultScreen(display_);
    // An X screen can span several monitors, so the first display may be narrower than the screen
    // but not wider.
    EXPECT_LE(displays.front().frame.width(), DisplayWidth(display_, screen));
    EXPECT_GT(displays.front().frame.height(), 0);
    EXPECT_EQ(displays.front().scale, 1);
}

// The root's work-area properties are the window manager's to set, and any client may write them:
// a current desktop past the work areas (here 2^32 - 1, which Xlib reads as -1) leaves the
// displays' visible frames whole, and a work area of the current desktop trims them.
TEST_F(X11WindowServerLive, WorkAreaOfTheCurrentDesktopTrimsTheVisibleFrame) {
    Window root = DefaultRootWindow(display_);
    Atom workArea = XInternAtom(display_, "_NET_WORKAREA", False);
    Atom currentDesktop = XInternAtom(display_, "_NET_CURRENT_DESKTOP", False);
    // The window manager's own values are put back afterwards.
    auto saved = [&](Atom property) {
        // Returns whether the property was there as a CARDINAL, along with its values. The flag
        // keeps an absent property apart from one that is present but empty.
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(display_, root, property, 0, 1024, False, XA_CARDINAL, &type, &format, &count,
                               &remaining, &data) == Success &&
            data && format == 32) {
            // Format 32 data comes back as an array of long, whatever the size of long, so the
            // count is in longs and not in bytes.
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        }
        if (data) XFree(data);
        return std::make_pair(type == XA_CARDINAL, values);
    };
    auto put = [&](Atom property, std::vector<long> values) {
        XChangeProperty(display_, root, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(values.data()), static_cast<int>(values.size()));
        XSync(display_, False);
    };
    auto savedWorkArea = saved(workArea), savedDesktop = saved(currentDesktop);
    // Read before the properties are changed. The full frame is the expected visible frame for the
    // case where no work area applies.
    Rect frame = server_->displays().front().frame;

    // A work area is four numbers per desktop: x, y, width, height. Desktop 0 gets 100 by 50 and
    // desktop 1 gets 200 by 60, so the result shows which of them was used.
    put(workArea, {0, 0, 100, 50, 0, 0, 200, 60});
    put(currentDesktop, {-1});
    auto outOfRange = server_->displays();
    put(currentDesktop, {1});
    auto second = server_->displays();

    // Restoring comes before the checks: a failing ASSERT leaves the test at once and would leave
    // the root window with the made-up values.
    for (auto [property, value] : {std::make_pair(workArea, savedWorkArea), std::make_pair(currentDesktop, savedDesktop)}) {
        if (value.first) {
            put(property, value.second);
        } else {
            // A property that was absent is deleted, as an empty one would not be the same state
            // for other clients.
            XDeleteProperty(display_, root, property);
        }
    }
    XSync(display_, False);
    ASSERT_FALSE(outOfRange.empty());
    EXPECT_EQ(outOfRange.front().visibleFrame, frame);
    ASSERT_FALSE(second.empty());
    // The work area counts from the root's corner. These numbers hold when the first display
    // starts there and is at least 200 by 60.
    EXPECT_EQ(second.front().visibleFrame, (Rect{{frame.minX(), frame.minY()}, {200, 60}}));
}

TEST_F(X11WindowServerLive, AnXErrorOnAnotherConnectionDoesNotEndTheProcess) {
    server_->onScreenWindows();  // the server's error handling is in place from here on
    // The window does not exist, so the request fails, and the error arrives during the XSync
    // below. Xlib has one error handler for the whole process, so the server's handler also
    // receives errors from this connection.
    XMapWindow(display_, static_cast<Window>(0x7ffffff0));
    XSync(display_, False);  // Xlib's default handler would exit here
    SUCCEED();
}

TEST_F(X11WindowServerLive, IconifiedWindowIsHiddenUntilItsAppIsUnhidden) {
    if (!server_->hasWindowManager()) GTEST_SKIP() << "iconifying needs a window manager";
    SolidWindow window(display_, 80, 80, 200, 150, 0x808080, "Tactory iconify probe");
    ASSERT_TRUE(waitForWindow(window.id()));
    LinuxWorkspace workspace(session_, *server_);
    // Iconifying is a message to the window manager, which acts on it in its own time. XSync does
    // not wait for that, so the state is polled below.
    XIconifyWindow(display_, static_cast<Window>(window.id()), DefaultScreen(display_));
    XSync(display_, False);
    // Three answers are possible: absent when the server does not list the window, true when it is
    // hidden or not viewable, false when it can be seen. The loops compare with a definite value,
    // so an absent window keeps them waiting.
    auto hiddenState = [&] {
        for (const ClientWindow& client : server_->clientWindows()) {
            if (client.windowID == window.id()) return std::optional<bool>(client.isHidden || !client.isViewable);
        }
        return std::optional<bool>();
    };
    for (int i = 0; i < 100 && hiddenState() != std::optional<bool>(true); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(hiddenState(), std::optional<bool>(true));
    // While iconified, the window stays among the client windows but must be gone from the
    // on-screen list.
    auto listed = server_->onScreenWindows().value_or(std::vector<WindowInfo>{});
    EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), [&](const WindowInfo& w) { return w.windowID == window.id(); }));

    // Unhiding goes by process, and the window names this test's own process id. The change again
    // takes effect with a delay, so the state is polled a second time.
    EXPECT_TRUE(workspace.unhide(getpid()));
    for (int i = 0; i < 100 && hiddenState() != std::optional<bool>(false); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(hiddenState(), std::optional<bool>(false));
    EXPECT_TRUE(waitForWindow(window.id()));
}
