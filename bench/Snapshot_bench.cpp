// Costs of one snapshot: the PNG side (area-average resize and encoding of a window picture).

#include <benchmark/benchmark.h>

#include <random>

#include "PNGEncoding.h"

namespace tactory {
namespace {

// A window-like picture: flat panels, bordered controls and rows of glyph-like specks.
RGBAImage windowPicture(int width, int height) {
    RGBAImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4)};
    std::mt19937 random(42);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            bool sidebar = x < width / 5;
            bool control = (y / 40) % 3 == 1 && (x / 120) % 2 == 0;
            bool textRow = (y % 24) > 6 && (y % 24) < 18 && (x % 300) < 220;
            uint8_t base = sidebar ? 232 : 250;
            if (control) base = 210;
            p[0] = p[1] = p[2] = base;
            if (textRow && random() % 3 == 0) p[0] = p[1] = p[2] = static_cast<uint8_t>(random() % 90);
            p[3] = 255;
        }
    }
    return image;
}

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
    for (auto _ : state) benchmark::DoNotOptimize(resizedImage(image, 1280.0 / 2880.0));
}
BENCHMARK(BM_Resize_2880x1800_To_1280x800)->Unit(benchmark::kMillisecond);

void BM_BoundedScreenshot_2880x1800(benchmark::State& state) {
    auto image = windowPicture(2880, 1800);
    for (auto _ : state) benchmark::DoNotOptimize(boundedScreenshotPNGData(image, 900000, 1280, 0.25));
}
BENCHMARK(BM_BoundedScreenshot_2880x1800)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tactory

BENCHMARK_MAIN();
