/*
 * Runs whole command lines and checks what they print and how they exit. Most tests go through
 * run, which collects output, errors and status in memory and returns them as one comparable
 * Outcome. The last test uses real file descriptors, because a failed write cannot be shown in
 * memory.
 */
#include "TactoryCommandRunner.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "EmptyDesktop.h"
#include "TactoryHelpText.h"

namespace tactory {
namespace {

struct Outcome {
    std::string standardOutput;
    std::string standardError;
    int exitStatus;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Outcome.
void PrintTo(const Outcome& outcome, std::ostream* stream) {
    *stream << "{stdout \"" << outcome.standardOutput << "\", stderr \"" << outcome.standardError << "\", status "
            << outcome.exitStatus << "}";
}

// Runs the command line over an empty simulated desktop unless the host brings its own.
Outcome run(const std::vector<std::string>& arguments, TactoryCommandHost host = {}) {
    // The host only holds a plain pointer to the platform, so the desktop must live until the
    // command has returned.
    auto desktop = tactory::testing::emptyDesktop();
    if (!host.platform) host.platform = desktop.get();
    CapturingCommandSink sink;
    runTactoryCommandLine(arguments, host, sink);
    return {sink.standardOutput(), sink.standardError(), sink.exitStatus()};
}

TEST(TactoryCommandRunner, ResultsAndErrorsArriveAsValues) {
    EXPECT_EQ(run({"help", "call"}), (Outcome{tactoryHelpText("call") + "\n", "", 0}));
    EXPECT_EQ(run({"version", "extra"}).exitStatus, 1);
    Outcome unknown = run({"zoom"});
    EXPECT_EQ(unknown, (Outcome{"", TactoryCLIError("Unknown command: zoom").description() + "\n", 1}));
    // Reader errors of `call` fail the command before any tool runs.
    EXPECT_EQ(run({"call", "list_apps", "--args", "[1]"}),
              (Outcome{"", TactoryCLIError("--args must be a JSON object", "call").description() + "\n", 1}));
}

TEST(TactoryCommandRunner, TheMCPSessionIsTheHostsAndAClosedOutputFailsIt) {
    using RunEnd = StdioMCPServer::RunEnd;
    // Counted by reference across hosts: two runs must start exactly two sessions, one each.
    int sessions = 0;
    auto host = [&](RunEnd end) {
        return TactoryCommandHost{[&sessions, end] {
                                      ++sessions;
                                      return end;
                                  },
                                  {},
                                  {},
                                  {},
                                  {}};
    };
    EXPECT_EQ(run({"mcp"}, host(RunEnd::endOfInput)), (Outcome{"", "", 0}));
    // The end of input is a normal end with status 0, but losing the output is an error.
    EXPECT_EQ(run({"mcp"}, host(RunEnd::outputClosed)),
              (Outcome{"", "tactory: standard output was closed; the MCP session ends\n", 1}));
    EXPECT_EQ(sessions, 2);
    // A host that cannot serve a session says so instead of succeeding.
    EXPECT_EQ(run({"mcp"}), (Outcome{"", "An MCP session cannot be served here.\n", 1}));

    // An exception from the host must not escape the runner; its text becomes the error output.
    TactoryCommandHost failing{[]() -> RunEnd { throw std::runtime_error("no terminal"); }, {}, {}, {}, {}};
    EXPECT_EQ(run({"mcp"}, failing), (Outcome{"", "no terminal\n", 1}));
}

TEST(TactoryCommandRunner, OutputThatCannotBeWrittenIsTheCommandsError) {
    int errorPipe[2];
    ASSERT_EQ(::pipe(errorPipe), 0);
    int closedOutput = ::open("/dev/null", O_RDONLY);  // read-only: every write is refused
    ASSERT_GE(closedOutput, 0);
    // Errors go to a pipe, so the message can be read back while standard output refuses every
    // write.
    FileDescriptorCommandSink sink(closedOutput, errorPipe[1]);
    runTactoryCommandLine({"help"}, {}, sink);
    ::close(errorPipe[1]);
    ::close(closedOutput);
    char buffer[256] = {};
    // The write end is closed by now, so if no message was written, read returns 0 instead of
    // blocking.
    ssize_t count = ::read(errorPipe[0], buffer, sizeof buffer - 1);
    ::close(errorPipe[0]);
    ASSERT_GT(count, 0);
    std::string error(buffer, static_cast<size_t>(count));
    // Only the fixed start is compared, as the system's own error text follows it.
    EXPECT_TRUE(error.starts_with("Unable to write to standard output: ")) << error;
    EXPECT_TRUE(error.ends_with("\n")) << error;
    EXPECT_EQ(sink.exitStatus(), 1);
}

}  // namespace
}  // namespace tactory
