#include "X11ErrorTrap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

// Xlib's macros (None, Bool, Status) come last, after every C++ header.
#include <X11/Xlib.h>

using namespace tactory;

namespace {

Display* openDisplay() {
    const char* name = std::getenv("DISPLAY");
    return name && *name ? XOpenDisplay(name) : nullptr;
}

// A window id of this connection that no longer exists: every request on it fails.
Window vanishedWindow(Display* display) {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 4, 4, 0, 0, 0);
    XDestroyWindow(display, window);
    XSync(display, False);
    return window;
}

}  // namespace

// Two threads make failing and succeeding requests on their own connections at once: each trap
// sees exactly the errors of its own connection, and an error on a connection nobody traps
// neither ends the process nor shows up in a trap.
TEST(X11ErrorTrap, RecordsEachConnectionsErrorsWhileOtherThreadsUseX11) {
    Display* probe = openDisplay();
    if (!probe) GTEST_SKIP() << "no X display (DISPLAY is not set or cannot be opened)";
    XCloseDisplay(probe);

    std::atomic<int> wrongAnswers{0};
    auto worker = [&] {
        Display* display = openDisplay();
        ASSERT_NE(display, nullptr);
        Window gone = vanishedWindow(display);
        for (int round = 0; round < 150; ++round) {
            XWindowAttributes attributes;
            {
                X11ErrorTrap trap(display);
                XGetWindowAttributes(display, gone, &attributes);
                if (!trap.failed()) ++wrongAnswers;
            }
            {
                X11ErrorTrap trap(display);
                XGetWindowAttributes(display, DefaultRootWindow(display), &attributes);
                if (trap.failed()) ++wrongAnswers;
            }
        }
        forgetX11Errors(display);
        XCloseDisplay(display);
    };
    auto bystander = [&] {
        // Never trapped: its errors go nowhere (Xlib's default handler would exit the process).
        Display* display = openDisplay();
        ASSERT_NE(display, nullptr);
        Window gone = vanishedWindow(display);
        for (int round = 0; round < 150; ++round) {
            XWindowAttributes attributes;
            XGetWindowAttributes(display, gone, &attributes);
        }
        XCloseDisplay(display);
    };
    {
        // The handler is in place before the bystander's first error.
        Display* display = openDisplay();
        { X11ErrorTrap trap(display); }
        forgetX11Errors(display);
        XCloseDisplay(display);
    }
    std::vector<std::thread> threads;
    threads.emplace_back(worker);
    threads.emplace_back(worker);
    threads.emplace_back(bystander);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
}
