// The AT-SPI accessibility service reading one real app's window the way a snapshot walk does:
// every element's role, subrole, role text, title, description, value, identifier, states,
// settability, actions, position, size and children. With the bulk tree read (the snapshot's path)
// and without it (one call per read). bench/linux-snapshot-vs-pyatspi.sh brings up the desktop,
// starts the app and names it through TACTORY_BENCH_APP_PID.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <functional>

#include "LinuxAccessibility.h"
#include "LinuxSession.h"

using namespace tactory;

namespace {

pid_t benchApp() {
    const char* pid = std::getenv("TACTORY_BENCH_APP_PID");
    return pid ? static_cast<pid_t>(std::atoi(pid)) : 0;
}

size_t walkWindow(Accessibility& ax, const AXElement& app) {
    static const char* const facts[] = {"AXRole", "AXSubrole", "AXRoleDescription", "AXTitle", "AXDescription",
                                        "AXHelp", "AXValue", "AXIdentifier", "AXSelected", "AXExpanded",
                                        "AXEnabled", "AXPosition", "AXSize", "AXRows", "AXVisibleChildren"};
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

void report(benchmark::State& state, size_t nodes) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["nodes"] = double(nodes);
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_SnapshotReadsInBulk(benchmark::State& state) {
    pid_t pid = benchApp();
    if (!pid) return state.SkipWithError("TACTORY_BENCH_APP_PID is not set (run bench/linux-snapshot-vs-pyatspi.sh)");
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
BENCHMARK(BM_SnapshotReadsInBulk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SnapshotReadsOneCallEach(benchmark::State& state) {
    pid_t pid = benchApp();
    if (!pid) return state.SkipWithError("TACTORY_BENCH_APP_PID is not set (run bench/linux-snapshot-vs-pyatspi.sh)");
    auto ax = makeLinuxAccessibility(LinuxSession::discover());
    size_t nodes = 0;
    for (auto _ : state) nodes = walkWindow(*ax, ax->applicationElement(pid));
    report(state, nodes);
}
BENCHMARK(BM_SnapshotReadsOneCallEach)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
