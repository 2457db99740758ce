// The AT-SPI accessibility service reading one real app's window the way a snapshot walk does:
// every element's role, subrole, role text, title, description, value, identifier, states,
// settability, actions, position, size and children. With the bulk tree read (the snapshot's path)
// and without it (one call per read). Then the app's window captured and encoded as a PNG, side by
// side with its parts, with the encoder before ours, and with the floor: the X server's copy alone.
// bench/linux-snapshot-vs-pyatspi.sh brings up the desktop, starts the app and names it through
// TACTORY_BENCH_APP_PID.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "LinuxAccessibility.h"
#include "LinuxSession.h"
#include "PNGEncoding.h"
#include "WindowCapture.h"
#include "X11WindowServer.h"

using namespace tactory;

namespace {

// The X11 window system of the session found now.
X11WindowServer sessionWindows() {
    LinuxSession session = LinuxSession::discover();
    return X11WindowServer(session.display, session.displayProblem());
}

pid_t benchApp() {
    const char* pid = std::getenv("TACTORY_BENCH_APP_PID");
    return pid ? static_cast<pid_t>(std::atoi(pid)) : 0;
}
constexpr const char* noBenchApp = "TACTORY_BENCH_APP_PID is not set (run bench/linux-snapshot-vs-pyatspi.sh)";

// The scale that brings the picture's longer side to at most 1280 pixels, as the snapshot does.
double snapshotScale(const RGBAImage& image) { return std::min(1.0, 1280.0 / std::max(image.width, image.height)); }

size_t walkWindow(Accessibility& ax, const AXElement& app) {
    static const char* const facts[] = {"AXRole",        "AXSubrole",  "AXRoleDescription", "AXTitle",
                                        "AXDescription", "AXHelp",     "AXValue",           "AXIdentifier",
                                        "AXSelected",    "AXExpanded", "AXEnabled",         "AXPosition",
                                        "AXSize",        "AXRows",     "AXVisibleChildren"};
    size_t count = 0;
    std::function<void(const AXElement&, int)> visit = [&](const AXElement& element, int depth) {
        if (count >= 1200 || depth >= 64) return;
        count += 1;
        for (const char* fact : facts) benchmark::DoNotOptimize(ax.copyAttributeValue(element, fact));
        benchmark::DoNotOptimize(ax.isAttributeSettable(element, "AXValue"));
        benchmark::DoNotOptimize(ax.copyActionNames(element));
        auto children = ax.copyAttributeValue(element, "AXChildren");
        if (!children.ok()) return;
        auto list = children->elementList().value_or(std::vector<AXElement>{});
        for (const auto& child : list) visit(child, depth + 1);
    };
    auto windows = ax.copyAttributeValue(app, "AXWindows");
    if (windows.ok()) {
        auto list = windows->elementList().value_or(std::vector<AXElement>{});
        if (!list.empty()) visit(list.front(), 0);
    }
    return count;
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void report(benchmark::State& state, size_t nodes) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["nodes"] = double(nodes);
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
}

// A fresh accessibility service each time, its connections included: what a process of its own pays.
void BM_SnapshotReadsInBulk(benchmark::State& state) {
    pid_t pid = benchApp();
    if (!pid) return state.SkipWithError(noBenchApp);
    LinuxSession session = LinuxSession::discover();
    size_t nodes = 0;
    for (auto _ : state) {
        auto ax = makeLinuxAccessibility(session);
        AXElement app = ax->applicationElement(pid);
        ax->beginTreeRead(app);
        nodes = walkWindow(*ax, app);
        ax->endTreeRead(app);
    }
    report(state, nodes);
}
BENCHMARK(BM_SnapshotReadsInBulk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One service reading the unchanged app again and again: the tree read last is taken again.
void BM_SnapshotReadsRepeated(benchmark::State& state) {
    pid_t pid = benchApp();
    if (!pid) return state.SkipWithError(noBenchApp);
    auto ax = makeLinuxAccessibility(LinuxSession::discover());
    size_t nodes = 0;
    for (auto _ : state) {
        AXElement app = ax->applicationElement(pid);
        ax->beginTreeRead(app);
        nodes = walkWindow(*ax, app);
        ax->endTreeRead(app);
    }
    report(state, nodes);
}
BENCHMARK(BM_SnapshotReadsRepeated)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SnapshotReadsOneCallEach(benchmark::State& state) {
    pid_t pid = benchApp();
    if (!pid) return state.SkipWithError(noBenchApp);
    auto ax = makeLinuxAccessibility(LinuxSession::discover());
    size_t nodes = 0;
    for (auto _ : state) nodes = walkWindow(*ax, ax->applicationElement(pid));
    report(state, nodes);
}
BENCHMARK(BM_SnapshotReadsOneCallEach)->Unit(benchmark::kMillisecond)->Iterations(1);

// The app's window as the snapshot captures it: chosen, captured and encoded within the budget.
void BM_CaptureAndPNG(benchmark::State& state) {
    pid_t pid = benchApp();
    if (!pid) return state.SkipWithError(noBenchApp);
    X11WindowServer windows = sessionWindows();
    // The first capture on a connection waits for the app to repaint its redirected window, once:
    // up to half a second for an app that keeps animating. The loops measure the captures after it.
    WindowCapture::resolve(windows, pid, std::nullopt);
    size_t bytes = 0;
    int width = 0, height = 0;
    for (auto _ : state) {
        auto capture = WindowCapture::resolve(windows, pid, std::nullopt);
        if (!capture || !capture->image) return state.SkipWithError("the app's window cannot be captured");
        width = capture->image->width;
        height = capture->image->height;
        auto png = boundedScreenshotPNGData(*capture->image, 900000, 1280, 0.25);
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["window_width"] = width;
    state.counters["window_height"] = height;
    state.counters["png_bytes"] = double(bytes);
}
// The encoder and the resize share their work out to a few threads: these report the whole
// process's CPU time beside the wall time.
BENCHMARK(BM_CaptureAndPNG)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();

// The chosen window's capture, resize to 1280 pixels and encoding, without the window list.
void BM_CapturedWindowToPNG(benchmark::State& state) {
    pid_t pid = benchApp();
    if (!pid) return state.SkipWithError(noBenchApp);
    X11WindowServer windows = sessionWindows();
    auto window = WindowCapture::resolve(windows, pid, std::nullopt);
    if (!window) return state.SkipWithError("the app has no window");
    size_t bytes = 0;
    std::chrono::duration<double, std::milli> capturing{}, encoding{};
    long faultsBefore = minorFaults();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto image = WindowCapture::captureImage(windows, window->windowID, window->bounds);
        if (!image) return state.SkipWithError("the app's window cannot be captured");
        auto captured = std::chrono::steady_clock::now();
        auto png = boundedScreenshotPNGData(*image, 900000, 1280, 0.25);
        encoding += std::chrono::steady_clock::now() - captured;
        capturing += captured - start;
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_bytes"] = double(bytes);
    // Wall milliseconds of the two halves, per iteration.
    state.counters["capture_ms"] = benchmark::Counter(capturing.count(), benchmark::Counter::kAvgIterations);
    state.counters["resize_and_encode_ms"] = benchmark::Counter(encoding.count(), benchmark::Counter::kAvgIterations);
    // Pages the process touched for the first time, per iteration: fresh buffers of a few megabytes
    // cost one fault every four kilobytes.
    state.counters["page_faults"] =
        benchmark::Counter(double(minorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CapturedWindowToPNG)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();


// The window list the capture chooses from, and the displays the capture asks for its scale.
void BM_WindowListOnly(benchmark::State& state) {
    X11WindowServer windows = sessionWindows();
    size_t count = 0;
    for (auto _ : state) {
        auto list = windows.onScreenWindows();
        count = list ? list->size() : 0;
        benchmark::DoNotOptimize(list);
    }
    state.counters["windows"] = double(count);
}
BENCHMARK(BM_WindowListOnly)->Unit(benchmark::kMillisecond);

void BM_DisplaysOnly(benchmark::State& state) {
    X11WindowServer windows = sessionWindows();
    for (auto _ : state) benchmark::DoNotOptimize(windows.displays());
}
BENCHMARK(BM_DisplaysOnly)->Unit(benchmark::kMillisecond);

// The parts of it: the capture alone, and the resize of the captured picture to 1280 pixels.
void BM_CaptureWindowOnly(benchmark::State& state) {
    pid_t pid = benchApp();
    if (!pid) return state.SkipWithError(noBenchApp);
    X11WindowServer windows = sessionWindows();
    auto capture = WindowCapture::resolve(windows, pid, std::nullopt);
    if (!capture) return state.SkipWithError("the app has no window");
    for (auto _ : state) {
        auto image = WindowCapture::captureImage(windows, capture->windowID, capture->bounds);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_CaptureWindowOnly)->Unit(benchmark::kMillisecond);

// The floor of a capture: the X server's copy of the window's off-screen pixmap alone, on a
// connection of its own, into one shared-memory segment reused every time, in one round trip
// (the pixmap named, read and freed in one batch), with no conversion.
void BM_CaptureFloor(benchmark::State& state) {
    pid_t pid = benchApp();
    if (!pid) return state.SkipWithError(noBenchApp);
    X11WindowServer windows = sessionWindows();
    auto window = WindowCapture::resolve(windows, pid, std::nullopt);  // redirects the windows and waits for paint
    if (!window || !window->image) return state.SkipWithError("the app's window cannot be captured");
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return state.SkipWithError("no X connection");
    // The window's frame: its ancestor whose parent is the root.
    uint32_t frame = window->windowID;
    for (;;) {
        auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr);
        if (!tree) break;
        uint32_t parent = tree->parent, root = tree->root;
        std::free(tree);
        if (parent == root || parent == 0) break;
        frame = parent;
    }
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, frame), nullptr);
    if (!geometry) return state.SkipWithError("the frame is gone");
    uint16_t width = geometry->width, height = geometry->height;
    std::free(geometry);
    size_t size = size_t(width) * height * 4;
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    void* address = shmat(id, nullptr, 0);
    uint32_t segment = xcb_generate_id(connection);
    std::free(xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, uint32_t(id), 0)));
    shmctl(id, IPC_RMID, nullptr);
    for (auto _ : state) {
        uint32_t pixmap = xcb_generate_id(connection);
        xcb_composite_name_window_pixmap(connection, frame, pixmap);
        auto cookie = xcb_shm_get_image(connection, pixmap, 0, 0, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                        segment, 0);
        xcb_free_pixmap(connection, pixmap);
        auto* reply = xcb_shm_get_image_reply(connection, cookie, nullptr);
        if (!reply) {
            state.SkipWithError("the pixmap cannot be read");
            break;
        }
        std::free(reply);
        benchmark::DoNotOptimize(address);
    }
    xcb_shm_detach(connection, segment);
    xcb_disconnect(connection);
    shmdt(address);
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_CaptureFloor)->Unit(benchmark::kMillisecond);

void BM_ResizeWindowTo1280(benchmark::State& state) {
    pid_t pid = benchApp();
    if (!pid) return state.SkipWithError(noBenchApp);
    X11WindowServer windows = sessionWindows();
    auto capture = WindowCapture::resolve(windows, pid, std::nullopt);
    if (!capture || !capture->image) return state.SkipWithError("the app's window cannot be captured");
    double scale = snapshotScale(*capture->image);
    for (auto _ : state) benchmark::DoNotOptimize(resizedImage(*capture->image, scale));
}
BENCHMARK(BM_ResizeWindowTo1280)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The ways of encoding the app's window, resized as the snapshot resizes it, side by side: what the
// snapshot uses (zlib level 1 in strips on a few threads, each row unfiltered or as differences to
// the row above, whichever is smaller) and libpng at level 1 with the SUB filter (the encoder before it) and
// without a filter.
RGBAImage resizedWindowPicture() {
    X11WindowServer windows = sessionWindows();
    auto capture = WindowCapture::resolve(windows, benchApp(), std::nullopt);
    if (!capture || !capture->image) return {};
    double scale = snapshotScale(*capture->image);
    return scale < 1 ? resizedImage(*capture->image, scale).value_or(RGBAImage{}) : *capture->image;
}

std::vector<uint8_t> libpngEncoded(const RGBAImage& image, int filter) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* into = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            into->insert(into->end(), data, data + length);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(image.width) * 3);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x)
            std::memcpy(&row[size_t(x) * 3], &image.pixels[(size_t(y) * image.width + x) * 4], 3);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void encodeBenchmark(benchmark::State& state, const std::function<std::vector<uint8_t>(const RGBAImage&)>& encode) {
    if (!benchApp()) return state.SkipWithError(noBenchApp);
    RGBAImage image = resizedWindowPicture();
    if (image.pixels.empty()) return state.SkipWithError("the app's window cannot be captured");
    size_t bytes = 0;
    for (auto _ : state) {
        auto png = encode(image);
        bytes = png.size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_bytes"] = double(bytes);
}

void BM_EncodeWindow_Snapshot(benchmark::State& state) {
    encodeBenchmark(state, [](const RGBAImage& image) { return encodedPNG(image).value_or(std::vector<uint8_t>{}); });
}
void BM_EncodeWindow_LibpngLevel1Sub(benchmark::State& state) {
    encodeBenchmark(state, [](const RGBAImage& image) { return libpngEncoded(image, PNG_FILTER_SUB); });
}
void BM_EncodeWindow_LibpngLevel1None(benchmark::State& state) {
    encodeBenchmark(state, [](const RGBAImage& image) { return libpngEncoded(image, PNG_FILTER_NONE); });
}
BENCHMARK(BM_EncodeWindow_Snapshot)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_EncodeWindow_LibpngLevel1Sub)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeWindow_LibpngLevel1None)->Unit(benchmark::kMillisecond);

// The whole of BM_CapturedWindowToPNG with the encoder before ours: the capture, the resize to
// 1280 pixels into a picture of its own, and libpng at level 1 with the SUB filter.
void BM_CapturedWindowToPNG_LibpngLevel1Sub(benchmark::State& state) {
    pid_t pid = benchApp();
    if (!pid) return state.SkipWithError(noBenchApp);
    X11WindowServer windows = sessionWindows();
    auto window = WindowCapture::resolve(windows, pid, std::nullopt);
    if (!window) return state.SkipWithError("the app has no window");
    size_t bytes = 0;
    for (auto _ : state) {
        auto image = WindowCapture::captureImage(windows, window->windowID, window->bounds);
        if (!image) return state.SkipWithError("the app's window cannot be captured");
        double scale = snapshotScale(*image);
        auto resized = scale < 1 ? resizedImage(*image, scale) : image;
        if (!resized) return state.SkipWithError("the picture cannot be resized");
        auto png = libpngEncoded(*resized, PNG_FILTER_SUB);
        bytes = png.size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_CapturedWindowToPNG_LibpngLevel1Sub)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
