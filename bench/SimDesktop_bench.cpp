// Costs of the simulated desktop that tests pay at every step: loading the 1000-row table desktop,
// a read walk of its whole tree (role and children of every element), and one window capture.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "SimPlatform.h"

namespace tactory {
namespace {

const std::string tableDesktop = TACTORY_SOURCE_DIR "/tests/desktops/table.json";

void BM_LoadTableDesktop(benchmark::State& state) {
    for (auto _ : state) {
        auto platform = makeSimPlatformFromFile(tableDesktop);
        benchmark::DoNotOptimize(platform.get());
    }
}
BENCHMARK(BM_LoadTableDesktop)->Unit(benchmark::kMillisecond);

void BM_ReadWholeTree(benchmark::State& state) {
    auto platform = makeSimPlatformFromFile(tableDesktop);
    Accessibility& ax = platform->accessibility();
    int64_t reads = 0;
    for (auto _ : state) {
        std::vector<AXElement> pending = {ax.applicationElement(301)};
        while (!pending.empty()) {
            AXElement element = pending.back();
            pending.pop_back();
            benchmark::DoNotOptimize(ax.copyAttributeValue(element, "AXRole"));
            auto children = ax.copyAttributeValue(element, "AXChildren");
            reads += 2;
            if (!children.ok()) continue;
            if (auto list = children->elementList()) pending.insert(pending.end(), list->begin(), list->end());
        }
    }
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadWholeTree)->Unit(benchmark::kMillisecond);

void BM_CaptureWindow(benchmark::State& state) {
    auto platform = makeSimPlatformFromFile(tableDesktop);
    for (auto _ : state) {
        auto image = platform->windows().captureWindow(31, 1200, 1000, std::chrono::seconds(5));
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_CaptureWindow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tactory

BENCHMARK_MAIN();
