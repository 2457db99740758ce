// Costs of one snapshot: the tree walk and rendering of a simulated app with 1200 numbered lines,
// and apart from it the capture and the PNG side (area-average resize and encoding).

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "AccessibilitySnapshot.h"
#include "PNGEncoding.h"
#include "SnapshotBuilder.h"
#include "WindowCapture.h"
#include "LargeAppDesktop.h"
#include "SimPlatform.h"

namespace tactory {
namespace {

// A window-like picture: flat panels, bordered controls and rows of glyph-like specks.
RGBAImage windowPicture(int width, int height) {
    // The size_t casts widen the sides before they are multiplied, so the byte count, four per
    // pixel, is not computed in int.
    RGBAImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4)};
    // A fixed seed gives the same specks on every run, so times and PNG sizes stay comparable
    // between runs.
    std::mt19937 random(42);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            bool sidebar = x < width / 5;
            // Controls fill the second of every three 40-pixel bands, in alternate 120-pixel
            // columns: y 40 to 79 with x 0 to 119, then x 240 to 359, and so on.
            bool control = (y / 40) % 3 == 1 && (x / 120) % 2 == 0;
            // Text takes rows 7 to 17 of each 24 and the first 220 of each 300 columns, which
            // leaves gaps between lines and columns.
            bool textRow = (y % 24) > 6 && (y % 24) < 18 && (x % 300) < 220;
            uint8_t base = sidebar ? 232 : 250;
            if (control) base = 210;
            p[0] = p[1] = p[2] = base;
            // Specks come last, so they also darken panels and controls. About a third of the text
            // pixels get a grey of 0 to 89; the second number is drawn only for those.
            if (textRow && random() % 3 == 0) p[0] = p[1] = p[2] = static_cast<uint8_t>(random() % 90);
            p[3] = 255;
        }
    }
    return image;
}

RunningAppDescriptor largeApp() {
    RunningAppDescriptor app;
    app.name = "Large";
    app.bundleIdentifier = "sample.large";
    app.pid = 42;
    return app;
}

void BM_WalkAndRender_1200Lines(benchmark::State& state) {
    // The desktop is loaded before the loop, so its parsing is not timed.
    auto desktop = makeSimPlatformFromText(largeAppDesktop(false));
    size_t lines = 0;
    size_t textBytes = 0;
    for (auto _ : state) {
        auto snapshot =
            SnapshotBuilder::build(*desktop, largeApp(), {.recovery = SnapshotRecoveryPolicy::skipWindowRecovery});
        auto text = snapshot.renderedText();
        // Each pass overwrites the counts, so the counters show the last snapshot, not a sum.
        lines = snapshot.elements.size();
        textBytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["numbered_lines"] = static_cast<double>(lines);
    state.counters["text_bytes"] = static_cast<double>(textBytes);
}
BENCHMARK(BM_WalkAndRender_1200Lines)->Unit(benchmark::kMillisecond);

void BM_CaptureAndEncode_1280x800(benchmark::State& state) {
    auto desktop = makeSimPlatformFromText(largeAppDesktop(true));
    size_t bytes = 0;
    for (auto _ : state) {
        auto capture = WindowCapture::resolve(desktop->windows(), 42, std::string("Large"));
        auto png = boundedScreenshotPNGData(*capture->image, 900000, 1280, 0.25);
        // A missing PNG is reported as 0 bytes.
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CaptureAndEncode_1280x800)->Unit(benchmark::kMillisecond);

void BM_EncodePNG_1280x800(benchmark::State& state) {
    auto image = windowPicture(1280, 800);
    size_t bytes = 0;
    for (auto _ : state) {
        auto png = encodedPNG(image);
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePNG_1280x800)->Unit(benchmark::kMillisecond);

void BM_Resize_2880x1800_To_1280x800(benchmark::State& state) {
    auto image = windowPicture(2880, 1800);
    // One factor scales both sides: 1280 / 2880 is 4/9, and 1800 × 4/9 is 800.
    for (auto _ : state) benchmark::DoNotOptimize(resizedImage(image, 1280.0 / 2880.0));
}
BENCHMARK(BM_Resize_2880x1800_To_1280x800)->Unit(benchmark::kMillisecond);

void BM_BoundedScreenshot_2880x1800(benchmark::State& state) {
    auto image = windowPicture(2880, 1800);
    // These are the same bounds as in BM_CaptureAndEncode_1280x800, but the picture is made once
    // before the loop, so no capture is timed.
    for (auto _ : state) benchmark::DoNotOptimize(boundedScreenshotPNGData(image, 900000, 1280, 0.25));
}
BENCHMARK(BM_BoundedScreenshot_2880x1800)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tactory

BENCHMARK_MAIN();
