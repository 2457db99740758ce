// One frame of the software cursor: the dynamics step and the drawing of the 126 × 126 image, as
// each overlay frame does 120 times a second while moving. Side by side: the frame without fog (the
// shaped window of a desktop without compositing), the dynamics step alone, and the floor of
// clearing the image's pixels.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CursorVisualDynamics.h"
#include "SimOverlayWindows.h"
#include "SimPlatform.h"
#include "SoftwareCursorOverlay.h"

namespace {

using namespace tactory;

std::unique_ptr<SimPlatform> tinyDesktop() {
    std::ifstream in(std::string(TACTORY_SOURCE_DIR) + "/tests/desktops/tiny.json");
    std::stringstream text;
    text << in.rdbuf();
    return makeSimPlatformFromText(text.str());
}

// A frame mid-move: the target runs around a circle, so the springs keep turning and stretching.
void runFrames(benchmark::State& state, bool translucent, bool draw) {
    auto platform = tinyDesktop();
    platform->simOverlays().setSupportsTranslucency(translucent);
    SoftwareCursorOverlay overlay(*platform);
    overlay.moveCursor({400, 400}, std::nullopt, {true, std::nullopt});  // makes the overlay
    std::optional<cursor::CursorVisualDynamicsState> dynamics;
    double time = 0;
    for (auto _ : state) {
        time += 1.0 / 120;
        Point target{400 + 200 * std::cos(time * 3), 400 + 200 * std::sin(time * 3)};
        auto render = cursor::advanceVisualDynamics(dynamics, target, 0, time);
        if (draw) {
            ARGBImage image = overlay.renderFrame(render, 0.3);
            benchmark::DoNotOptimize(image.pixels.data());
        } else {
            benchmark::DoNotOptimize(render);
        }
    }
}

void BM_FrameWithFog(benchmark::State& state) { runFrames(state, true, true); }
void BM_FrameShapedWithoutFog(benchmark::State& state) { runFrames(state, false, true); }
void BM_DynamicsStepOnly(benchmark::State& state) { runFrames(state, true, false); }

void BM_FloorClearImage(benchmark::State& state) {
    std::vector<uint32_t> pixels(126 * 126);
    for (auto _ : state) {
        std::memset(pixels.data(), 0, pixels.size() * 4);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_FrameWithFog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameShapedWithoutFog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicsStepOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorClearImage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
