// The sway window system on a live headless session (SWAYSOCK, WAYLAND_DISPLAY): the window list
// from sway's IPC, the capture of the largest visible window (the list, then screencopy of its
// region) and, as the floor, screencopy of the same region alone. Run in a session of
// scripts/wayland-session with an app open, as the session's user:
//   eval "$(scripts/wayland-session up sway)"; $TACTORY_AS gtk3-widget-factory &
//   $TACTORY_AS build/bench/SwayWindowSystem_bench; scripts/wayland-session down "$TACTORY_WAYLAND_STATE"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "SwayWindowSystem.h"
#include "WlrScreencopy.h"

using namespace tactory;

namespace {

struct Scene {
    std::unique_ptr<SwayWindowSystem> windows;
    std::unique_ptr<WlrScreencopy> screencopy;
    std::optional<SwayWindow> largest;

    bool open() {
        const char* sway = std::getenv("SWAYSOCK");
        const char* display = std::getenv("WAYLAND_DISPLAY");
        if (!sway || !display) return false;
        windows = std::make_unique<SwayWindowSystem>(sway, display);
        screencopy = std::make_unique<WlrScreencopy>(display);
        auto all = windows->windows();
        if (!all) return false;
        for (const SwayWindow& window : *all) {
            if (window.visible && (!largest || window.content.width() * window.content.height() >
                                                   largest->content.width() * largest->content.height())) {
                largest = window;
            }
        }
        return largest.has_value();
    }
};

Scene& scene() {
    static Scene shared;
    static bool opened = shared.open();
    (void)opened;
    return shared;
}

bool ready(benchmark::State& state) {
    if (scene().largest) return true;
    state.SkipWithError("needs a sway session (SWAYSOCK, WAYLAND_DISPLAY) with a visible window");
    return false;
}

void BM_SwayWindowList(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(scene().windows->onScreenWindows());
}
BENCHMARK(BM_SwayWindowList)->Unit(benchmark::kMillisecond);

void BM_SwayCaptureWindow(benchmark::State& state) {
    if (!ready(state)) return;
    const SwayWindow& window = *scene().largest;
    state.SetLabel(std::to_string(int(window.content.width())) + "x" + std::to_string(int(window.content.height())));
    for (auto _ : state) {
        auto image = scene().windows->captureWindow(window.id, 0, 0, std::chrono::seconds(5));
        if (!image) state.SkipWithError("the capture failed");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_SwayCaptureWindow)->Unit(benchmark::kMillisecond);

// The floor: the region's screencopy alone, without the window list.
void BM_ScreencopyRegionFloor(benchmark::State& state) {
    if (!ready(state)) return;
    Rect region = scene().largest->content;
    for (auto _ : state) benchmark::DoNotOptimize(scene().screencopy->capture(region, std::chrono::seconds(5)));
}
BENCHMARK(BM_ScreencopyRegionFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
