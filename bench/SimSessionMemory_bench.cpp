// Resident memory of one long session on the simulated desktop: 20,000 get_app_state calls through
// the service on an app of 1,000 elements, measured at the start (the floor), after the first 1,000
// calls and after all 20,000. The growth between the last two is what a long session costs.
// The window is not captured (screenCapture false), so the run measures the walk and the desktop's
// own records, not the PNG encoder's buffers.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "ComputerUseService.h"
#include "SimPlatform.h"

namespace tactory {
namespace {

// 40 groups of 24 controls and texts: 1 window + 40 groups + 960 = 1,001 elements.
std::string thousandElementDesktop() {
    std::string groups;
    for (int g = 0; g < 40; ++g) {
        std::string kids;
        for (int k = 0; k < 24; ++k) {
            std::string n = std::to_string(g) + "." + std::to_string(k);
            std::string frame = "[" + std::to_string(10 + k * 50) + ", " + std::to_string(10 + g * 19) + ", 46, 16]";
            if (!kids.empty()) kids += ",";
            kids += k % 2 ? R"({"role": "AXButton", "title": "Button )" + n + R"(", "actions": ["AXPress"], "frame": )" + frame + "}"
                          : R"({"role": "AXStaticText", "value": "Label )" + n + R"(", "frame": )" + frame + "}";
        }
        if (!groups.empty()) groups += ",";
        groups += R"({"role": "AXGroup", "title": "Group )" + std::to_string(g) + R"(", "frame": [0, )" +
                  std::to_string(g * 19) + R"(, 1280, 19], "children": [)" + kids + "]}";
    }
    return R"({"displays": [{"frame": [0, 0, 1440, 900], "primary": true}], "frontmost": 42,
      "permissions": {"screenCapture": false},
      "apps": [{"pid": 42, "name": "Large", "bundleIdentifier": "sample.large", "windows": [
        {"number": 1, "title": "Large", "frame": [0, 0, 1280, 800], "children": [)" + groups + "]}]}]}";
}

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void BM_AppStateSessionResidentMemory(benchmark::State& state) {
    auto desktop = makeSimPlatformFromText(thousandElementDesktop());
    ComputerUseService service(*desktop);
    auto limits = AccessibilityTreeLimits::defaults();
    double floor = 0, afterFirst = 0, afterAll = 0;
    for (auto _ : state) {
        floor = residentMegabytes();
        for (int call = 1; call <= 20000; ++call) {
            auto result = service.getAppState({"Large", SnapshotTextLimit::defaults(), limits});
            benchmark::DoNotOptimize(result);
            if (call == 1000) afterFirst = residentMegabytes();
        }
        afterAll = residentMegabytes();
    }
    state.counters["rss_floor_mb"] = floor;
    state.counters["rss_after_1000_mb"] = afterFirst;
    state.counters["rss_after_20000_mb"] = afterAll;
    state.counters["growth_mb"] = afterAll - afterFirst;
}
BENCHMARK(BM_AppStateSessionResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tactory

BENCHMARK_MAIN();
