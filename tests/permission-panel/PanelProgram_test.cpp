// Runs the built corvane-cu-permission-panel with command lines that must end before any window:
// the children get no display, so nothing can show on the desktop the tests run on.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PanelOptions.h"

extern char** environ;

namespace corvane {
namespace {

// An exit status of -1 remains when the program could not be spawned or was ended by a signal, so
// it cannot be mistaken for a real exit code.
struct Outcome {
    std::string standardError;
    int exitStatus = -1;
};

// Runs the program to its end and returns its exit code with all it wrote to standard error.
Outcome runPanel(std::vector<std::string> arguments) {
    std::string errorPath = ::testing::TempDir() + "corvane-panel-" + std::to_string(::getpid()) + ".err";
    // The path has to come first, both as argv[0] and because posix_spawn() does not search PATH.
    // Inserting before the pointers are collected also matters, since it may move the strings they
    // point to.
    arguments.insert(arguments.begin(), CORVANE_PANEL_BINARY);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Replaces the inherited environment, so DISPLAY does not reach the child and the user's home
    // is not consulted through HOME.
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/nonexistent"};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // A file, unlike a pipe, cannot fill up and block the child while the parent sits in
    // waitpid().
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::stringstream text;
    text << std::ifstream(errorPath).rdbuf();
    outcome.standardError = text.str();
    ::unlink(errorPath.c_str());
    return outcome;
}

TEST(PanelProgram, UsageErrorsPrintTheUsageTextAndExit64) {
    // The root directory exists on every system, so rows using it fail for their mode or pane and
    // not for a missing bundle.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--app"},
        {"--app", "/nonexistent/Corvane.app", "--mode", "onboarding"},
        {"--app", "/", "--mode", "popup"},
        {"--app", "/", "--pane", "screencapture"},
        {"--verbose", "--mode", "onboarding"},
    };
    for (const auto& arguments : cases) {
        Outcome outcome = runPanel(arguments);
        // The empty command line needs its own label because front() on an empty vector is
        // undefined.
        EXPECT_EQ(outcome.exitStatus, 64) << (arguments.empty() ? "(none)" : arguments.front());
        EXPECT_EQ(outcome.standardError, panelUsageText);
    }
    // The loop compares against the same constant the program may print, so this spells out the
    // text to catch a change to the constant itself.
    EXPECT_EQ(std::string(panelUsageText),
              "usage: corvane-cu-permission-panel --app <Corvane.app> --mode accessory|onboarding "
              "[--pane Accessibility|ScreenCapture] [--title Corvane] [--icon <png>] [--status-file <json>] "
              "[--parent-pid N]\n");
}

TEST(PanelProgram, AValidCommandLineWithoutADisplaySaysSo) {
    // The unknown key is skipped and "/" passes as an existing path, so the program gets beyond
    // its options; exit code 1 then sets the display failure apart from usage error 64.
    Outcome outcome = runPanel({"--verbose", "--app", "/", "--mode", "onboarding"});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.standardError.find("cannot open the X display"), std::string::npos) << outcome.standardError;
}

}  // namespace
}  // namespace corvane
