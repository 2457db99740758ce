// The tool path's own cost of an accessibility click on a 1200-element simulated app, the fresh
// state result included, beside its parts: the snapshot that ends it and the press alone. The
// fixed pauses run on the simulated desktop's virtual clock, so they cost nothing here.

#include <benchmark/benchmark.h>

#include "ComputerUseService.h"
#include "LargeAppDesktop.h"
#include "SimPlatform.h"

namespace tactory {
namespace {

// The index of a button deep in the window: group 39's first button.
std::string lastGroupButton(ComputerUseService& service) {
    auto snapshot = service.storedSnapshot("large");
    for (const auto& [index, record] : snapshot->elements) {
        if (record->role == "AXButton" && index > 1100) return std::to_string(index);
    }
    return "1";
}

void clickBenchmark(benchmark::State& state, bool screenCapture) {
    auto desktop = makeSimPlatformFromText(largeAppDesktop(screenCapture));
    {
        ComputerUseService service(*desktop);
        service.getAppState({"Large", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
        std::string index = lastGroupButton(service);
        size_t items = 0;
        for (auto _ : state) {
            ToolCallResult result = service.click({"Large", ClickElement{index}, 1, "left", ClickMethod::automatic});
            items = result.content.size();
            benchmark::DoNotOptimize(result);
        }
        state.counters["result_items"] = static_cast<double>(items);
    }
}

void BM_AccessibilityClick_1200Elements_StateText(benchmark::State& state) { clickBenchmark(state, false); }
BENCHMARK(BM_AccessibilityClick_1200Elements_StateText)->Unit(benchmark::kMillisecond);

void BM_AccessibilityClick_1200Elements_StateTextAndPNG(benchmark::State& state) { clickBenchmark(state, true); }
BENCHMARK(BM_AccessibilityClick_1200Elements_StateTextAndPNG)->Unit(benchmark::kMillisecond);

// The part of the click that is the fresh state: one snapshot and its text.
void BM_FreshState_1200Elements(benchmark::State& state) {
    auto desktop = makeSimPlatformFromText(largeAppDesktop(false));
    {
        ComputerUseService service(*desktop);
        for (auto _ : state) {
            ToolCallResult result = service.getAppState({"Large", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
            benchmark::DoNotOptimize(result);
        }
    }
}
BENCHMARK(BM_FreshState_1200Elements)->Unit(benchmark::kMillisecond);

// The floor: the press itself through the seam.
void BM_PressAlone(benchmark::State& state) {
    auto platform = makeSimPlatformFromText(largeAppDesktop(false));
    AXElement application = platform->accessibility().applicationElement(42);
    auto window = platform->accessibility().copyAttributeValue(application, "AXFocusedWindow");
    auto button = platform->accessibility().elementAtPosition(application, {12, 10 + 39 * 19 + 2});
    for (auto _ : state) benchmark::DoNotOptimize(platform->accessibility().performAction(*button, "AXPress"));
    benchmark::DoNotOptimize(window);
}
BENCHMARK(BM_PressAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tactory

BENCHMARK_MAIN();
