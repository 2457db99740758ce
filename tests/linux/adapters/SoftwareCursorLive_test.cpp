// The software cursor on a live desktop. tests/e2e/software-cursor.sh brings up the headless desktop
// (with and without a compositing manager), starts galculator and names it here through
// TACTORY_LIVE_APP_PID; without it this test is skipped. The cursor is driven through the service's
// hooks at the target the service computes for galculator's button "7", then read back from the
// screen.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "ComputerUseService.h"
#include "LinuxPlatform.h"
#include "Platform.h"
#include "SnapshotCoordinates.h"
#include "SoftwareCursorGlyph.h"
#include "SoftwareCursorOverlay.h"
#include "VisualCursorReset.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace tactory;
using namespace std::chrono_literals;

namespace {

// A square of the root window around a point, as 8-bit RGB.
struct Shot {
    int x0 = 0, y0 = 0, size = 0;
    std::vector<uint8_t> rgb;
};

Shot grabRoot(Display* display, int centreX, int centreY, int size) {
    // The square stays on the screen.
    int width = DisplayWidth(display, DefaultScreen(display)), height = DisplayHeight(display, DefaultScreen(display));
    Shot shot{std::clamp(centreX - size / 2, 0, width - size), std::clamp(centreY - size / 2, 0, height - size), size, {}};
    XImage* image = XGetImage(display, DefaultRootWindow(display), shot.x0, shot.y0, static_cast<unsigned>(size),
                              static_cast<unsigned>(size), AllPlanes, ZPixmap);
    if (!image) return shot;
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++shift;
        return static_cast<uint8_t>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    shot.rgb.resize(static_cast<size_t>(size * size * 3));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = &shot.rgb[static_cast<size_t>((y * size + x) * 3)];
            out[0] = channel(pixel, image->red_mask);
            out[1] = channel(pixel, image->green_mask);
            out[2] = channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return shot;
}

// The squared difference between `shot` and `background` with the glyph drawn over it, its tip at
// the screen point `tip`, as the overlay shows it (blended, or cut to its opaque part).
double mismatch(const Shot& shot, const Shot& background, Point tip, double rotation, bool translucent) {
    int size = shot.size;
    std::vector<uint32_t> glyph(static_cast<size_t>(size * size), 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(glyph.data()),
                                                                   CAIRO_FORMAT_ARGB32, size, size, size * 4);
    cairo_t* context = cairo_create(surface);
    cairo_translate(context, tip.x - 60.35 - shot.x0, tip.y - (126 - 70.3) - shot.y0);
    cursor::SoftwareCursorGlyphRenderer renderer;
    renderer.draw(context, {rotation, {}, {}, 0.12, 1, 0}, {translucent});
    cairo_destroy(context);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    double sum = 0;
    for (size_t i = 0; i < glyph.size(); ++i) {
        uint32_t p = glyph[i];
        uint32_t a = p >> 24;
        for (int c = 0; c < 3; ++c) {
            double src = (p >> (16 - 8 * c)) & 0xFF, bg = background.rgb[i * 3 + static_cast<size_t>(c)];
            double predicted = translucent ? src + bg * (255 - a) / 255.0 : (a >= 128 ? src * 255 / a : bg);
            double d = predicted - shot.rgb[i * 3 + static_cast<size_t>(c)];
            sum += d * d;
        }
    }
    return sum;
}

void serveMainLoop(Platform& platform, std::chrono::milliseconds duration) {
    auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) platform.mainLoop().runFor(5ms);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(SoftwareCursorLive, DrawnTipSitsOnTheActionPointAndClicksPassThrough) {
    if (!std::getenv("TACTORY_LIVE_APP_PID") || !std::getenv("DISPLAY")) {
        GTEST_SKIP() << "no live app (run tests/e2e/software-cursor.sh)";
    }
    std::string observationPath = (std::filesystem::temp_directory_path() /
                                   ("cursor-live-" + std::to_string(::getpid()) + ".json")).string();
    const VisualCursorSettings settings{true, observationPath};

    std::unique_ptr<Platform> platform = makeLinuxPlatform();
    ComputerUseService service(*platform);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    // Away from the screen's edges first: near them the cursor is held on the screen, off the point.
    service.getAppState({"galculator", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
    auto first = service.storedSnapshot("galculator");
    ASSERT_TRUE(first && first->targetWindowID);
    XMoveWindow(display, *first->targetWindowID, 300, 200);
    XSync(display, False);
    std::this_thread::sleep_for(500ms);

    // The target of galculator's "7", as a click on it computes it.
    std::string state = service.getAppState({"galculator", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()})
                            .primaryText()
                            .value_or("");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(state, match, std::regex(R"(\n\t*(\d+) toggle button 7 )"))) << state;
    auto snapshot = service.storedSnapshot("galculator");
    ASSERT_TRUE(snapshot);
    auto record = ComputerUseService::lookupElement(*snapshot, match[1]);
    auto target = visualCursorTarget(platform->windows(), *record, *snapshot);
    ASSERT_TRUE(target && target->window);
    Point actionPoint{snapshot->windowBounds->minX() + record->localFrame->center().x,
                      snapshot->windowBounds->minY() + record->localFrame->center().y};

    auto focusAndPointer = [&] {
        Window focus = 0, root = 0, child = 0;
        int revert = 0, x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XGetInputFocus(display, &focus, &revert);
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
        return std::tuple{focus, x, y};
    };
    auto before = focusAndPointer();
    std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    bool translucent = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;

    // The click's cursor: a move, the pulse, then idle.
    moveTactoryVisualCursor(*platform, *target, settings);
    pulseTactoryVisualCursor(*platform, *target, 1, false, settings);
    serveMainLoop(*platform, 300ms);
    std::this_thread::sleep_for(200ms);  // no frames now: the compositing manager catches up
    int cx = static_cast<int>(std::lround(actionPoint.x)), cy = static_cast<int>(std::lround(actionPoint.y));
    Shot withCursor = grabRoot(display, cx, cy, 160);
    auto observation = nlohmann::json::parse(readFile(observationPath));
    EXPECT_EQ(observation["phase"], "idle");
    double rotation = observation["rotation"];
    EXPECT_EQ(focusAndPointer(), before) << "the cursor moved the pointer or the focus";

    resetTactoryVisualCursor(*platform, settings);
    serveMainLoop(*platform, 50ms);
    std::this_thread::sleep_for(200ms);
    Shot without = grabRoot(display, cx, cy, 160);
    EXPECT_EQ(nlohmann::json::parse(readFile(observationPath))["phase"], "hidden");
    ASSERT_NE(withCursor.rgb, without.rgb) << "the cursor is not on the screen";

    // Where the drawn glyph sits: the tip position, in half pixels around the action point, that
    // best explains the screen.
    Point best{};
    double bestMismatch = INFINITY;
    for (double dy = -6; dy <= 6; dy += 0.5) {
        for (double dx = -6; dx <= 6; dx += 0.5) {
            double m = mismatch(withCursor, without, {actionPoint.x + dx, actionPoint.y + dy}, rotation, translucent);
            if (m < bestMismatch) bestMismatch = m, best = {dx, dy};
        }
    }
    double offset = std::hypot(best.x, best.y);
    std::printf("software cursor (%s): drawn tip %.1f, %.1f pixels from the action point (%.1f, %.1f)\n",
                translucent ? "composited" : "shaped", best.x, best.y, actionPoint.x, actionPoint.y);
    EXPECT_LE(offset, 1.0);
    double none = mismatch(withCursor, without, {actionPoint.x + 1000, actionPoint.y}, rotation, translucent);
    EXPECT_LT(bestMismatch, none / 20) << "the glyph on the screen does not look like the drawn glyph";

    // With the cursor shown again, the real pointer clicks through it onto the button.
    moveTactoryVisualCursor(*platform, *target, settings);
    pulseTactoryVisualCursor(*platform, *target, 1, false, settings);
    serveMainLoop(*platform, 200ms);
    XTestFakeMotionEvent(display, -1, cx, cy, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    serveMainLoop(*platform, 400ms);
    std::string after = service.getAppState({"galculator", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()})
                            .primaryText()
                            .value_or("");
    EXPECT_TRUE(std::regex_search(after, std::regex(R"(text Value: 7\n)"))) << after;

    resetTactoryVisualCursor(*platform, settings);
    discardSharedSoftwareCursorOverlay();
    XCloseDisplay(display);
    std::filesystem::remove(observationPath);
}
