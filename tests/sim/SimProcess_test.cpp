// The simulated desktop chosen for a whole process by TACTORY_SIM_DESKTOP, with its event log in
// TACTORY_SIM_EVENT_LOG: what the built executable does to the desktop reaches the log, and a bad
// desktop file stops the command with the place in the file.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace tactory {
namespace {

struct ProcessRun {
    int status = -1;
    std::string output;
};

ProcessRun runTactory(const std::string& environment, const std::string& arguments) {
    // One output file per test and process, since tests run side by side.
    std::string output = testing::TempDir() + "/sim-process-output-" +
                         testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(getpid());
    std::string line = "env TACTORY_DISABLE_APP_AGENT_PROXY=1 " + environment + " '" + std::string(TACTORY_BINARY) + "' " +
                       arguments + " > '" + output + "' 2>&1";
    ProcessRun run;
    int raw = std::system(line.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream file(output);
    std::stringstream text;
    text << file.rdbuf();
    run.output = text.str();
    std::filesystem::remove(output);
    return run;
}

std::vector<nlohmann::json> readLog(const std::string& path) {
    std::vector<nlohmann::json> records;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) records.push_back(nlohmann::json::parse(line));
    return records;
}

TEST(SimProcess, WhatTheExecutableDoesReachesTheEventLog) {
    std::string log = testing::TempDir() + "/sim-process-events-" + std::to_string(getpid()) + ".jsonl";
    std::filesystem::remove(log);
    ProcessRun run = runTactory("TACTORY_SIM_DESKTOP='" TACTORY_TESTS_DIR "/desktops/tiny.json' TACTORY_SIM_EVENT_LOG='" + log + "'",
                         "turn-ended");
    EXPECT_EQ(run.status, 0) << run.output;
    auto records = readLog(log);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["kind"], "notification");
    EXPECT_EQ(records[0]["name"], "com.brenwick.tactory.turn-ended");
    EXPECT_EQ(records[0]["seq"], 1);
    std::filesystem::remove(log);
}

TEST(SimProcess, BadDesktopFileStopsTheCommandWithThePlaceInTheFile) {
    std::string desktop = testing::TempDir() + "/sim-process-bad-" + std::to_string(getpid()) + ".json";
    std::ofstream(desktop) << R"({"apps": [{"pid": 42, "name": "A"}, {"pid": 42, "name": "B"}]})";
    ProcessRun run = runTactory("TACTORY_SIM_DESKTOP='" + desktop + "'", "list-apps");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(desktop + ": /apps/1/pid: duplicate process id 42"), std::string::npos) << run.output;
    std::filesystem::remove(desktop);
}

}  // namespace
}  // namespace tactory
