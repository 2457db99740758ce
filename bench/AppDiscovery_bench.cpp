// Costs of app discovery and of the permission check: one list_apps catalogue, one resolution of
// an app argument, and one permission read of the kind the onboarding window repeats four times a
// second, each over a fixed simulated desktop.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "AppDiscovery.h"
#include "PermissionDiagnostics.h"
#include "SimPlatform.h"

namespace tactory {
namespace {

constexpr double wallStart = 1797768000;  // 2026-12-20, midday in UTC

// `runningCount` regular apps, every other one with a usage record, and `recentCount` more usage
// records of apps that are not running, spread over three weeks.
nlohmann::ordered_json desktop(int runningCount, int recentCount, const std::string& systemDatabase = "") {
    nlohmann::ordered_json apps = nlohmann::ordered_json::array(), recent = nlohmann::ordered_json::array();
    for (int i = 0; i < runningCount; ++i) {
        std::string id = "sample.running" + std::to_string(i);
        apps.push_back({{"pid", 100 + i}, {"name", "Running " + std::to_string(i)}, {"bundleIdentifier", id},
                        {"executablePath", "/usr/bin/running" + std::to_string(i)}});
        if (i % 2 == 0) {
            recent.push_back({{"path", "/usr/share/applications/" + id + ".desktop"}, {"bundleIdentifier", id},
                              {"name", "Running " + std::to_string(i)}, {"lastUsed", wallStart - i * 3600.0},
                              {"useCount", i}});
        }
    }
    for (int i = 0; i < recentCount; ++i) {
        std::string id = "sample.recent" + std::to_string(i);
        nlohmann::ordered_json use = {{"path", "/usr/share/applications/" + id + ".desktop"},
                                      {"bundleIdentifier", id},
                                      {"name", "Recent " + std::to_string(i)},
                                      {"lastUsed", wallStart - (i % 21) * 86400.0}};
        if (i % 3 != 0) use["useCount"] = i;
        recent.push_back(use);
    }
    nlohmann::ordered_json permissions = {{"accessibility", false}, {"screenCapture", false}};
    if (!systemDatabase.empty()) permissions["systemDatabase"] = systemDatabase;
    return {{"displays", {{{"id", 1}, {"frame", {0, 0, 1440, 900}}, {"primary", true}}}},
            {"permissions", permissions},
            {"clock", {{"wallStart", wallStart}}},
            {"frontmost", 100},
            {"apps", apps},
            {"recent", recent}};
}

void BM_ListCatalog(benchmark::State& state) {
    auto platform = makeSimPlatform(desktop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    for (auto _ : state) {
        auto catalogue = AppDiscovery::listCatalog(*platform);
        benchmark::DoNotOptimize(catalogue);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListCatalog)->Args({5, 20})->Args({40, 200})->Args({100, 2000});

void BM_ResolveRunningAppByName(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    auto platform = makeSimPlatform(desktop(count, 0));
    std::string last = "running" + std::to_string(count - 1);  // matched by executable name, the second rank
    for (auto _ : state) {
        auto app = AppDiscovery::resolve(*platform, last);
        benchmark::DoNotOptimize(app);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveRunningAppByName)->Arg(5)->Arg(40)->Arg(200);

// A permission database with a few hundred rows, as a desktop in daily use holds.
std::string writeDatabase(const std::string& path) {
    sqlite3* database = nullptr;
    sqlite3_open(path.c_str(), &database);
    sqlite3_exec(database,
                 "CREATE TABLE access (service TEXT, client TEXT, client_type INTEGER, auth_value INTEGER, "
                 "last_modified INTEGER); BEGIN;",
                 nullptr, nullptr, nullptr);
    for (int i = 0; i < 400; ++i) {
        std::string row = "INSERT INTO access VALUES ('kTCCService" + std::string(i % 2 ? "Accessibility" : "ScreenCapture") +
                          "', 'sample.client" + std::to_string(i) + "', 0, " + std::to_string(i % 3) + ", " +
                          std::to_string(i) + ");";
        sqlite3_exec(database, row.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(database, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    return path;
}

void BM_PermissionDiagnosticsCurrent(benchmark::State& state) {
    auto path = (std::filesystem::temp_directory_path() / ("tactory-bench-" + std::to_string(getpid()) + ".db")).string();
    auto platform = makeSimPlatform(desktop(5, 0, writeDatabase(path)));
    for (auto _ : state) {
        auto diagnostics = PermissionDiagnostics::current(*platform);
        benchmark::DoNotOptimize(diagnostics);
    }
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove(path);
}
BENCHMARK(BM_PermissionDiagnosticsCurrent);

}  // namespace
}  // namespace tactory

BENCHMARK_MAIN();
