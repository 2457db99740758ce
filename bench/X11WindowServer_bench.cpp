// The X11 window server on a live display (DISPLAY): the window list and the capture of a
// 1366×741 window, covered by another. Run on the headless desktop:
//   eval "$(scripts/desktop up --wm)"; build/bench/X11WindowServer_bench; scripts/desktop down "$TACTORY_DESKTOP_STATE"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "LinuxSession.h"
#include "X11WindowServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace tactory;

namespace {

// One display connection with a large striped window and a small window covering part of it.
struct Scene {
    // Stays null when no display could be opened; the benchmarks test it before they touch
    // `server`, which is then null too.
    Display* display = nullptr;
    Window large = 0;
    Window cover = 0;
    LinuxSession session;
    std::unique_ptr<X11WindowServer> server;

    Window makeWindow(int x, int y, int width, int height, unsigned long colour) {
        Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, colour);
        // Xlib takes format 32 property data as an array of long, even where long is 64 bits wide,
        // so the pid must not be passed as a pid_t.
        long pid = getpid();
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XSizeHints hints{};
        // Marks the position and size as chosen by the user, which window managers generally
        // honour instead of placing the window themselves.
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = width;
        hints.height = height;
        XSetWMNormalHints(display, window, &hints);
        XMapRaised(display, window);
        return window;
    }

    bool open() {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name || !(display = XOpenDisplay(name))) return false;
        large = makeWindow(0, 0, 1366, 741, 0xf0f0f0);
        GC gc = XCreateGC(display, large, 0, nullptr);
        // Stripes 20 pixels wide start at x = 0, 40, ... 1360, each in another colour; the
        // window's edge clips the last one to 6 pixels.
        for (int x = 0; x < 1366; x += 40) {
            XSetForeground(display, gc, 0x204080 + x * 97);
            XFillRectangle(display, large, gc, x, 0, 20, 741);
        }
        XFreeGC(display, gc);
        // Mapped raised after the large window, and lying wholly inside it: x 300 to 700, y 200 to
        // 500.
        cover = makeWindow(300, 200, 400, 300, 0xff0000);
        XSync(display, False);
        // XSync waits only for the X server to process this client's requests; a window manager is
        // a client of its own and needs time to handle the new windows.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session = LinuxSession::discover();
        server = std::make_unique<X11WindowServer>(session.display, session.displayProblem());
        return true;
    }

    ~Scene() {
        // Members are destroyed only after this body, so without the reset the server would
        // outlive the connection that owns the windows.
        server.reset();
        if (display) XCloseDisplay(display);
    }
};

Scene& scene() {
    static Scene shared;
    // A static initializer runs once, so the first benchmark to ask creates the windows and the
    // others reuse them, even after a failed open.
    static bool opened = shared.open();
    (void)opened;
    return shared;
}

void BM_CaptureLargeCoveredWindow(benchmark::State& state) {
    Scene& s = scene();
    if (!s.display) {
        state.SkipWithError("no X display (DISPLAY is not set)");
        return;
    }
    for (auto _ : state) {
        // X resource ids fit in 32 bits, though Xlib's Window is an unsigned long.
        auto image = s.server->captureWindow(static_cast<uint32_t>(s.large), 1366, 741, std::chrono::milliseconds(5000));
        if (!image) {
            state.SkipWithError("the capture failed");
            return;
        }
        benchmark::DoNotOptimize(image->pixels.data());
    }
    // Four bytes a pixel: 1366 × 741 × 4 = 4,048,824 bytes for each iteration.
    state.SetBytesProcessed(state.iterations() * 1366 * 741 * 4);
}
BENCHMARK(BM_CaptureLargeCoveredWindow)->Unit(benchmark::kMillisecond);

void BM_OnScreenWindows(benchmark::State& state) {
    Scene& s = scene();
    if (!s.display) {
        state.SkipWithError("no X display (DISPLAY is not set)");
        return;
    }
    for (auto _ : state) {
        auto windows = s.server->onScreenWindows();
        benchmark::DoNotOptimize(windows);
    }
}
BENCHMARK(BM_OnScreenWindows)->Unit(benchmark::kMillisecond);

void BM_Displays(benchmark::State& state) {
    Scene& s = scene();
    if (!s.display) {
        state.SkipWithError("no X display (DISPLAY is not set)");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(s.server->displays());
}
BENCHMARK(BM_Displays)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
