// The latency of a click on a real app, tool call to result: galculator's button 7 clicked by
// element index through the service on the Linux backend, the fresh state (snapshot, capture and
// PNG) included, each repetition one click. Beside it in the same run: the fresh state alone and
// the press alone (the floor of the click itself). The specified pause after an accessibility
// click (0.15 s) is part of the click; Tactory's own work is the rest (`own_ms`), and `pause_share`
// says how much of the click the pause is. bench/linux-action-latency.sh brings up the desktop and
// starts galculator.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>

#include "AccessibilityVocabulary.h"
#include "ComputerUseService.h"
#include "LinuxPlatform.h"

namespace tactory {
namespace {

constexpr double accessibilityClickPause = 0.15;
constexpr int repetitions = 20;

// The cursor's glide is no part of the click's latency: the service runs with it off, as a host
// that sets TACTORY_VISUAL_CURSOR=0 runs it (the service takes its settings when it is made and
// reads no environment after).
TactorySettings cursorOff() {
    TactorySettings settings;
    settings.visualCursor.enabled = false;
    return settings;
}

struct LiveApp {
    std::unique_ptr<Platform> platform = makeLinuxPlatform();
    std::unique_ptr<ComputerUseService> service = std::make_unique<ComputerUseService>(*platform, cursorOff());
};

LiveApp& liveApp() {
    static LiveApp app;
    return app;
}

// The element index of galculator's button 7 in a fresh state.
std::string sevenIndex(ComputerUseService& service) {
    ToolCallResult state = service.getAppState({"galculator", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
    std::istringstream lines(state.primaryText().value_or(""));
    std::regex seven(R"(^\t*(\d+) toggle button 7 )");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, seven)) return match[1];
    }
    return "";
}

bool galculatorRuns(benchmark::State& state) {
    if (std::getenv("DISPLAY") && std::getenv("AT_SPI_BUS_ADDRESS")) return true;
    state.SkipWithError("no desktop: run bench/linux-action-latency.sh");
    return false;
}

void BM_GalculatorClick_ToolCallToResult(benchmark::State& state) {
    if (!galculatorRuns(state)) return;
    ComputerUseService& service = *liveApp().service;
    std::string index = sevenIndex(service);
    if (index.empty()) return state.SkipWithError("galculator shows no button 7");
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        ToolCallResult result = service.click({"galculator", ClickElement{index}, 1, "left", ClickMethod::automatic});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (result.isError) return state.SkipWithError("the click failed");
        state.SetIterationTime(seconds);
        state.counters["own_ms"] = (seconds - accessibilityClickPause) * 1000;
        state.counters["pause_share"] = accessibilityClickPause / seconds;
        // The next click numbers from the state this one returned.
        index = sevenIndex(service);
    }
}
BENCHMARK(BM_GalculatorClick_ToolCallToResult)
    ->UseManualTime()->Iterations(1)->Repetitions(repetitions)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);

// The part of the click that is its result: one fresh state of the app.
void BM_GalculatorFreshState(benchmark::State& state) {
    if (!galculatorRuns(state)) return;
    ComputerUseService& service = *liveApp().service;
    for (auto _ : state) {
        ToolCallResult result = service.getAppState({"galculator", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_GalculatorFreshState)->Iterations(1)->Repetitions(repetitions)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);

// The floor: the press itself through the seam, on the element the state numbered.
void BM_GalculatorPressAlone(benchmark::State& state) {
    if (!galculatorRuns(state)) return;
    LiveApp& app = liveApp();
    std::string index = sevenIndex(*app.service);
    auto snapshot = app.service->storedSnapshot("galculator");
    if (index.empty() || !snapshot) return state.SkipWithError("galculator shows no button 7");
    auto record = snapshot->elements.find(std::stoll(index));
    if (record == snapshot->elements.end() || !record->second->element) return state.SkipWithError("no element 7");
    for (auto _ : state) {
        AXError error = app.platform->accessibility().performAction(*record->second->element, ax::action::press);
        if (error != AXError::success) return state.SkipWithError("the press failed");
    }
}
BENCHMARK(BM_GalculatorPressAlone)->Iterations(1)->Repetitions(repetitions)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tactory

BENCHMARK_MAIN();
