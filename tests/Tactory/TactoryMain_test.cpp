// Runs the built tactory executable and checks what it prints and how it exits.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "TactoryHelpDirections.h"
#include "TactoryHelpText.h"

namespace tactory {
namespace {

namespace fs = std::filesystem;

// A default value, with both texts empty and status -1, is also what runTactory returns when the
// process cannot be started.
struct ProcessOutcome {
    std::string standardOutput;
    std::string standardError;
    int exitStatus = -1;  // -1 when the process did not exit normally
};

// How the child's standard input and output are set up.
enum class StandardInput { empty, file, closed };

// Describes one run for runTactory. The arguments leave out the program name, which runTactory
// puts first, and the environment is added to a small fixed one, not to that of the tests.
struct Launch {
    Launch(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {})
        : arguments(std::move(arguments)), environment(std::move(environment)) {}
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    StandardInput input = StandardInput::empty;
    // Reaches the child only when input is StandardInput::file; with the other settings the text
    // is ignored.
    std::string inputText;
    bool closeStandardOutput = false;
    std::string executable = TACTORY_BINARY;
};

// Owns a temporary directory and deletes it with all its contents when it goes out of scope.
// Copying one would make two objects delete the same path.
class ScratchDirectory {
public:
    ScratchDirectory() {
        // The process ID separates test processes running at once, and the counter separates
        // directories within one process. Both are needed, since a test may hold its own directory
        // while runTactory makes another: process 500 gets names ending in 500-0 and then 500-1.
        path_ = fs::temp_directory_path() / ("tactory-main-test-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~ScratchDirectory() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// Reads in binary mode so the bytes can be compared exactly. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// Runs the executable with only the given environment (no display, no desktop file) and waits at
// most 30 seconds for it.
ProcessOutcome runTactory(const Launch& launch) {
    ScratchDirectory scratch;
    // Output goes to files, not pipes, so a child that prints a lot cannot block on a full pipe
    // while the parent is only waiting for it to exit.
    const fs::path out = scratch.path() / "stdout", err = scratch.path() / "stderr", in = scratch.path() / "stdin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child can read it.
    std::ofstream(in, std::ios::binary) << launch.inputText;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closed and empty differ: a closed input leaves the child without descriptor 0, while
    // /dev/null opens normally and reports end of file at once.
    if (launch.input == StandardInput::closed) {
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                         launch.input == StandardInput::file ? in.c_str() : "/dev/null", O_RDONLY, 0);
    }
    if (launch.closeStandardOutput) {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> argumentStrings{launch.executable};
    argumentStrings.insert(argumentStrings.end(), launch.arguments.begin(), launch.arguments.end());
    // posix_spawn wants null-terminated arrays of mutable pointers. These point into the strings
    // above, so the string vector must be complete first: a later insertion could move the strings
    // and leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& argument : argumentStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Forwarded commands reach an agent of this run alone, in a socket directory that ends with the
    // scratch directory (and the agent with it).
    const fs::path runtime = scratch.path() / "run";
    fs::create_directory(runtime);
    // A runtime directory must be accessible to its owner alone, so the mode is replaced outright
    // instead of depending on the umask.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // The environment is built from nothing, so DISPLAY and any TACTORY_ variables of the test
    // process do not leak into the child. A case has to pass what it needs.
    std::vector<std::string> environmentStrings{"PATH=/usr/bin:/bin", "HOME=" + scratch.path().string(),
                                                "XDG_RUNTIME_DIR=" + runtime.string()};
    for (const auto& [name, value] : launch.environment) environmentStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : environmentStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted. The executable is
    // used as a path, without a search of PATH.
    int spawnError = posix_spawn(&pid, launch.executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        ADD_FAILURE() << "cannot start " << launch.executable << ": " << std::strerror(spawnError);
        return {};
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // With WNOHANG, waitpid returns 0 while the child is still running, so this polls every 5
    // milliseconds until it exits or the deadline passes.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // After the kill, a second, blocking waitpid reaps the child. Its status then shows a
        // signal, so the outcome carries -1 along with whatever output was written.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "tactory did not finish in 30 seconds";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The output file does not exist when standard output was closed, hence the check. The texts
    // are read before the scratch directory is destroyed on return.
    return {fs::exists(out) ? readFile(out) : "", readFile(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

struct EntryCase {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string standardOutput;
    std::string standardError;
    int exitStatus;
};

// Taking the array by reference lets the compiler deduce its length. The checks are EXPECTs, so
// one failing row does not hide the later ones, and the trace names the arguments of the row that
// failed.
template <size_t count>
void expectOutcomes(const EntryCase (&cases)[count]) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        auto outcome = runTactory(Launch(c.arguments, c.environment));
        EXPECT_EQ(outcome.standardOutput, c.standardOutput);
        EXPECT_EQ(outcome.standardError, c.standardError);
        EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    }
}

TEST(TactoryMain, PrintsResultsAndErrorsWithTheirExitStatus) {
    const std::string general = tactoryHelpText() + "\n";
    // The help command adds the environment, examples and documentation after the general page.
    const std::string generalWithDirections = tactoryHelpText() + "\n\n" + tactoryHelpDirections() + "\n";
    const std::string callHelp = tactoryHelpText("call") + "\n";
    const std::map<std::string, std::string> proxyOff = {{"TACTORY_DISABLE_APP_AGENT_PROXY", "YES"}};
    const EntryCase cases[] = {
        {{"--help"}, {}, generalWithDirections, "", 0},
        {{"help", "call"}, {}, callHelp, "", 0},
        {{"help"}, proxyOff, generalWithDirections, "", 0},
        {{"mcp", "--help"}, {}, tactoryHelpText("mcp") + "\n", "", 0},
        {{"help", "zzz"}, {}, "Unknown help topic: zzz\n\n" + general, "", 0},
        {{"version"}, proxyOff, "0.3.5\n", "", 0},
        {{"frobnicate"}, {}, "", "Unknown command: frobnicate\n\n" + general, 1},
        {{"\xFF\xFE"}, {}, "", "Unknown command: \xFF\xFE\n\n" + general, 1},
        {{"doctor", "now"}, {}, "", "doctor does not accept any arguments\n\n" + tactoryHelpText("doctor") + "\n", 1},
        {{"__tactory-app-agent"}, {}, "", "__tactory-app-agent requires a socket path\n\n" + general, 1},
        {{"__tactory-app-agent", "/tmp/a.sock", "extra"}, {}, "", "__tactory-app-agent requires a socket path\n\n" + general, 1},
        {{"turn-ended", R"({"type":"agent-turn-complete"})"}, {}, "turn-ended acknowledged\n", "", 0},
        {{"turn-ended", "--previous-notify", "notify", "{}"}, {{"TACTORY_SIM_DESKTOP", "/nonexistent/desktop.json"}},
         "turn-ended acknowledged\n", "", 0},
        {{"call", "--args-file", "/nonexistent/args.json", "list_apps"}, {}, "",
         "Unable to read JSON file /nonexistent/args.json: No such file or directory\n\n" + callHelp, 1},
        {{"call", "--calls", "{}"}, {}, "", "--calls must be a JSON array\n\n" + callHelp, 1},
        {{"call", "t", "--args", "[1]"}, {}, "", "--args must be a JSON object\n\n" + callHelp, 1},
        {{"call", "--calls", R"([{"tool":"","name":"list_apps"}])"}, {}, "",
         "call sequence item #1 requires a non-empty tool\n\n" + callHelp, 1},
    };
    expectOutcomes(cases);
}

// A tool's failure is a result, not a usage error: it is printed as JSON on standard output and
// leaves standard error empty, but still gives status 1.
TEST(TactoryMain, CallPrintsToolErrorsAsJsonAndExitsOne) {
    auto single = runTactory(Launch({"call", "no_such_tool"}));
    EXPECT_EQ(single.exitStatus, 1);
    EXPECT_EQ(single.standardError, "");
    auto result = nlohmann::json::parse(single.standardOutput);
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["content"][0]["text"], "unsupportedTool(\"no_such_tool\")");

    // A sequence read from standard input stops at its first tool error.
    Launch fromInput{{"call", "--calls-file", "/dev/stdin", "--sleep", "0"}};
    // Without this the child would read /dev/null, and the text below would go unused.
    fromInput.input = StandardInput::file;
    fromInput.inputText = R"([{"tool":"no_such_tool"},{"tool":"list_apps"}])";
    auto sequence = runTactory(fromInput);
    EXPECT_EQ(sequence.exitStatus, 1);
    auto steps = nlohmann::json::parse(sequence.standardOutput);
    // Two calls were sent and one result came back, so list_apps was not reported after the
    // failure. The ASSERT guards the indexing that follows.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0]["tool"], "no_such_tool");
    EXPECT_EQ(steps[0]["result"]["isError"], true);
}

TEST(TactoryMain, TheOnboardingWindowOpensOnlyForAMissingPermission) {
    // The children have no display, so the window that a missing permission opens cannot show on
    // the desktop the tests run on: the start says what it lacks instead.
    ScratchDirectory scratch;
    // This desktop says nothing about permissions, and the doctor row below expects both to count
    // as granted.
    std::ofstream(scratch.path() / "granted.json") << R"({"apps": []})";
    std::ofstream(scratch.path() / "missing.json") << R"({"permissions": {"screenCapture": false}, "apps": []})";
    auto desktop = [&](const char* name) {
        return std::map<std::string, std::string>{{"TACTORY_SIM_DESKTOP", (scratch.path() / name).string()}};
    };
    const std::string noDisplay =
        "The permission onboarding window needs an X display: DISPLAY is not set or the display cannot be opened.\n";
    // doctor prints the permission states on standard output even when it then fails for want of a
    // display; a start without arguments prints only the error.
    const EntryCase cases[] = {
        {{}, desktop("granted.json"), "", "", 0},
        {{"doctor"}, desktop("granted.json"), "Permissions: accessibility=granted, screenRecording=granted\n", "", 0},
        {{}, desktop("missing.json"), "", noDisplay, 1},
        {{"doctor"}, desktop("missing.json"), "Permissions: accessibility=granted, screenRecording=missing\n", noDisplay, 1},
    };
    expectOutcomes(cases);
}

TEST(TactoryMain, StartsWithoutLoadingGTK) {
    // The dynamic loader lists what the program loads at its start (what ldd shows) and exits.
    auto outcome = runTactory(Launch({"version"}, {{"LD_TRACE_LOADED_OBJECTS", "1"}}));
    ASSERT_EQ(outcome.exitStatus, 0);
    // This check gives the ones below their meaning: if the listing were empty or something else
    // entirely, searching it for GTK would find nothing and pass.
    EXPECT_NE(outcome.standardOutput.find("libc.so"), std::string::npos) << outcome.standardOutput;
    // The names stop before the version suffix, so a search for libgtk-3.so also finds
    // libgtk-3.so.0.
    for (const char* library : {"libgtk-3.so", "libgdk-3.so", "libpango-1.0.so", "libatk-1.0.so", "libatspi.so"}) {
        EXPECT_EQ(outcome.standardOutput.find(library), std::string::npos) << library << " in\n" << outcome.standardOutput;
    }
}

TEST(TactoryMain, TheOnboardingWindowSaysWhyItsModuleDoesNotLoad) {
    // A copy of the executable in a bundle of its own, started through a link as an installed one
    // is: the module is looked for in the bundle of the executable's real path.
    ScratchDirectory scratch;
    const fs::path contents = scratch.path() / "Copy.app" / "Contents";
    fs::create_directories(contents / "MacOS");
    fs::copy_file(TACTORY_BINARY, contents / "MacOS" / "tactory");
    fs::create_directories(scratch.path() / "bin");
    fs::create_symlink(contents / "MacOS" / "tactory", scratch.path() / "bin" / "tactory");
    std::ofstream(scratch.path() / "missing.json") << R"({"permissions": {"screenCapture": false}, "apps": []})";
    const fs::path module = contents / "PlugIns" / "TactoryWindows.so";
    const std::string prefix = "The permission onboarding window cannot be shown: its module " + module.string() +
                               " did not load: ";

    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] {}, module.string() + ": cannot open shared object file: No such file or directory\n"},
        {[&] {
             fs::create_directories(module.parent_path());
             std::ofstream(module) << "not a shared object";
         },
         module.string() + ": file too short\n"},
        // A shared object that is not our module: zlib's, wherever this system keeps it.
        {[&] {
             Dl_info zlib{};
             ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::zlibVersion), &zlib), 0);
             fs::remove(module);
             fs::copy_file(fs::canonical(zlib.dli_fname), module);
         },
         module.string() + ": undefined symbol: tactoryWindows\n"},
    };
    for (const auto& [prepare, reason] : cases) {
        SCOPED_TRACE(reason);
        prepare();
        // In this process: with a bundle installed on the machine the bare start would be forwarded to
        // an agent of that bundle, which shows the window itself.
        Launch launch{{},
                      {{"TACTORY_SIM_DESKTOP", (scratch.path() / "missing.json").string()},
                       {"TACTORY_DISABLE_APP_AGENT_PROXY", "1"}}};
        launch.executable = (scratch.path() / "bin" / "tactory").string();
        auto outcome = runTactory(launch);
        EXPECT_EQ(outcome.standardError, prefix + reason);
        EXPECT_EQ(outcome.exitStatus, 1);
    }
}

TEST(TactoryMain, HostileStandardStreamsGiveClearErrors) {
    Launch closedInput{{"call", "--calls-file", "/dev/stdin"}};
    closedInput.input = StandardInput::closed;
    auto outcome = runTactory(closedInput);
    EXPECT_EQ(outcome.exitStatus, 1);
    // Only the start is compared, which leaves the wording of the cause open; the full text is
    // printed if the check fails.
    EXPECT_TRUE(outcome.standardError.starts_with("Unable to read JSON file /dev/stdin: ")) << outcome.standardError;

    // The default input is /dev/null, which opens and reads without error. The failure therefore
    // comes from parsing an empty text, a different message from the one above.
    Launch emptyInput{{"call", "--calls-file", "/dev/stdin"}};
    outcome = runTactory(emptyInput);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_TRUE(outcome.standardError.starts_with("Invalid JSON input: ")) << outcome.standardError;

    // Help normally succeeds, so status 1 here comes from the failed write alone: lost output must
    // not pass for success.
    Launch noOutput{{"help"}};
    noOutput.closeStandardOutput = true;
    outcome = runTactory(noOutput);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_TRUE(outcome.standardError.starts_with("Unable to write to standard output: ")) << outcome.standardError;
}

// A well-formed command that fails while running must report a line of its own on standard error,
// without the usage text that follows a mistyped command. The wording is left open.
TEST(TactoryMain, SnapshotOfAMissingAppFailsOnStandardError) {
    auto outcome = runTactory(Launch({"snapshot", "NoSuchAppAnywhere"}));
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_FALSE(outcome.standardError.empty());
    EXPECT_TRUE(outcome.standardError.ends_with("\n"));
    EXPECT_EQ(outcome.standardError.find("Usage:"), std::string::npos);
}

TEST(TactoryMain, VersionComesFromTheBundleHoldingTheExecutable) {
    // A blank version counts as none: the row with a space and a tab falls back to the built-in
    // 0.3.5, just as an executable without a bundle does.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"9.8.7", "9.8.7\n"},
        {" \t", "0.3.5\n"},
        {std::nullopt, "0.3.5\n"},  // a bare executable outside any bundle
    };
    for (const auto& [version, expected] : cases) {
        // A new directory for each row keeps the bundle of one from being found by the next.
        ScratchDirectory scratch;
        fs::path executable;
        if (version) {
            fs::path contents = scratch.path() / "Copy.app" / "Contents";
            fs::create_directories(contents / "MacOS");
            // The stream closes at the end of this statement, so the property list is complete
            // before the program starts.
            std::ofstream(contents / "Info.plist")
                << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>"
                << *version << "</string></dict></plist>";
            executable = contents / "MacOS" / "tactory";
        } else {
            executable = scratch.path() / "tactory";
        }
        // A copy is needed, not a link: the bundle is found from the executable's real path, and a
        // link would lead back to the built binary's own location.
        fs::copy_file(TACTORY_BINARY, executable);
        Launch launch{{"--version"}};
        launch.executable = executable.string();
        auto outcome = runTactory(launch);
        EXPECT_EQ(outcome.standardOutput, expected);
        EXPECT_EQ(outcome.exitStatus, 0);
    }
}

}  // namespace
}  // namespace tactory
