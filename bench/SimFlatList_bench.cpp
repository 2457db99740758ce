// A simulated window whose children are one flat list of N texts, at 10,000 and 100,000: loading
// the desktop (time, and peak memory per loaded element) and one snapshot walk of it. The walk stops
// at the node budget, but reads the window's whole child list first, so its time grows with N; a
// walk linear in the elements takes about ten times as long for ten times the list.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "SnapshotBuilder.h"
#include "SimPlatform.h"

// Every allocation of this program is counted, so that a load's peak (the parsed file, the copies
// a repeat makes and the desktop it builds) can be read off beside what the desktop keeps.
namespace {
std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

void* counted(size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    size_t now = liveBytes += malloc_usable_size(block);
    size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {}
    return block;
}
void uncounted(void* block) {
    if (!block) return;
    liveBytes -= malloc_usable_size(block);
    std::free(block);
}
}  // namespace

void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
void operator delete(void* block) noexcept { uncounted(block); }
void operator delete[](void* block) noexcept { uncounted(block); }
void operator delete(void* block, size_t) noexcept { uncounted(block); }
void operator delete[](void* block, size_t) noexcept { uncounted(block); }

namespace tactory {
namespace {

std::string flatListDesktop(int64_t count) {
    return R"({"displays": [{"frame": [0, 0, 1440, 900], "primary": true}], "frontmost": 42,
      "permissions": {"screenCapture": false},
      "apps": [{"pid": 42, "name": "Flat", "windows": [{"title": "Flat", "frame": [0, 0, 800, 600], "children": [
        {"repeat": )" + std::to_string(count) + R"(, "step": [0, 20], "element":
          {"role": "AXStaticText", "value": "Row {n}", "frame": [0, 0, 800, 20]}}]}]}]})";
}

RunningAppDescriptor flatApp() {
    RunningAppDescriptor app;
    app.name = "Flat";
    app.pid = 42;
    return app;
}


void BM_LoadFlatList(benchmark::State& state) {
    std::string text = flatListDesktop(state.range(0));
    size_t held = 0, peak = 0;
    for (auto _ : state) {
        size_t before = liveBytes.load();
        peakBytes = before;
        auto platform = makeSimPlatformFromText(text);
        held = liveBytes.load() - before;
        peak = peakBytes.load() - before;
        benchmark::DoNotOptimize(platform.get());
    }
    state.counters["peak_bytes_per_element"] = double(peak) / double(state.range(0));
    state.counters["held_bytes_per_element"] = double(held) / double(state.range(0));
}
BENCHMARK(BM_LoadFlatList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SnapshotOfFlatList(benchmark::State& state) {
    auto platform = makeSimPlatformFromText(flatListDesktop(state.range(0)));
    size_t lines = 0;
    for (auto _ : state) {
        auto snapshot = SnapshotBuilder::build(*platform, flatApp(), {.recovery = SnapshotRecoveryPolicy::skipWindowRecovery});
        lines = snapshot.elements.size();
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["numbered_lines"] = double(lines);
}
BENCHMARK(BM_SnapshotOfFlatList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tactory

BENCHMARK_MAIN();
