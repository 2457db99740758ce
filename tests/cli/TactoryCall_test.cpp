/*
 * Checks the path of a `call` command from JSON text or file, through the readers, to the runner
 * and its printed output. The reader tests turn failures into plain strings so that many bad
 * inputs fit in one table. The runner tests replace the tool caller and the sleep function with
 * recorders, which makes order, early stopping and pauses visible without waiting. One test goes
 * through the real service on an empty desktop instead.
 */
#include "TactoryCall.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ComputerUseError.h"
#include "EmptyDesktop.h"

namespace tactory {
namespace {

using nlohmann::json;

// A JSON file in the temporary directory, removed at the end of the test.
class TemporaryFile {
public:
    // The contents are written byte for byte, which lets tests supply a byte order mark or invalid
    // UTF-8.
    explicit TemporaryFile(const std::string& contents) {
        // Process id and counter together keep the name unique, both between test programs and
        // between files that exist at once in one test.
        path_ = std::filesystem::temp_directory_path() /
                ("tactory-call-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".json");
        // The temporary stream closes at the end of the statement, so the data is on file before a
        // reader opens the path.
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TemporaryFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// Runs the body and returns the message of the error it throws, or a fixed text when it throws
// nothing, so success can be an expected value too. It also checks that the error points to the
// call help page. Exceptions of other types pass through and fail the test.
template <typename Body>
std::string cliErrorMessage(Body body) {
    try {
        body();
    } catch (const TactoryCLIError& error) {
        EXPECT_EQ(error.helpCommand(), "call");
        return error.message();
    }
    return "(no error)";
}

// Drops the parsed value, since only the error matters. Passing std::nullopt as the text and a
// path as the second argument selects the file.
std::string argumentsError(const std::optional<std::string>& text, const std::optional<std::string>& file = std::nullopt) {
    return cliErrorMessage([&] { readTactoryToolArguments(text, file); });
}
std::string sequenceError(const std::optional<std::string>& text, const std::optional<std::string>& file = std::nullopt) {
    return cliErrorMessage([&] { readTactoryCallSequence(text, file); });
}

TEST(TactoryCallReaders, ReadArgumentsFromInlineTextOrFile) {
    // With neither source given, a tool simply gets no arguments, so the result is an empty object
    // and not an error.
    EXPECT_EQ(readTactoryToolArguments(std::nullopt, std::nullopt), json::object());
    EXPECT_EQ(readTactoryToolArguments(R"({"app":"TextEdit","n":1e300})", std::nullopt),
              json({{"app", "TextEdit"}, {"n", 1e300}}));
    // The file starts with a UTF-8 byte order mark and ends with a newline; both must be ignored.
    TemporaryFile file("\xEF\xBB\xBF{\"app\": \"Caf\xC3\xA9\"}\n");
    EXPECT_EQ(readTactoryToolArguments(std::nullopt, file.path()), json({{"app", "Caf\xC3\xA9"}}));
}

TEST(TactoryCallReaders, ReadSequenceItemsWithTheirFallbackMembers) {
    // The members name and arguments count only when tool and args are absent. The second item
    // therefore keeps click, and the third never looks at its arguments value of 5, which would
    // otherwise be refused.
    auto calls = readTactoryCallSequence(
        R"([{"name":"list_apps"},{"tool":"click","name":"ignored","arguments":{"x":1}},{"tool":"t","args":{},"arguments":5}])",
        std::nullopt);
    std::vector<TactoryCallSpec> expected = {
        {"list_apps", json::object()}, {"click", {{"x", 1}}}, {"t", json::object()}};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(readTactoryCallSequence("[]", std::nullopt).empty());
}

TEST(TactoryCallReaders, ReportEveryUnusableInput) {
    // These files must exist while the table below is built, because the readers run inside its
    // initialiser.
    TemporaryFile arrayFile("[1]");
    TemporaryFile latin1File("{\"app\":\"Caf\xE9\"}");
    TemporaryFile emptyFile("");
    const std::string missing = "/nonexistent/calls.json";
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // 500 arrays inside one object make 501 levels, within the limit of 512, while the 600 levels
    // above exceed it.
    const std::string fineDepth = "{\"a\":" + std::string(500, '[') + std::string(500, ']') + "}";

    // The first member of a pair is the message already returned by the reader, the second the
    // expected one. Item numbers in messages count from 1. A tool member that is present but
    // unusable is an error even when a valid name stands beside it.
    const std::pair<std::string, std::string> argumentCases[] = {
        {argumentsError("[1]"), "--args must be a JSON object"},
        {argumentsError(std::nullopt, arrayFile.path()), "--args must be a JSON object"},
        {argumentsError("{}", arrayFile.path()), "Use either inline JSON or a JSON file, not both"},
        {argumentsError(std::nullopt, missing), "Unable to read JSON file " + missing + ": No such file or directory"},
        {argumentsError(std::nullopt, "/"), "Unable to read JSON file /: Is a directory"},
        // An endless source is cut off rather than read forever.
        {argumentsError(std::nullopt, "/dev/zero"), "Unable to read JSON file /dev/zero: the file is larger than 64 MiB"},
        {argumentsError(std::nullopt, latin1File.path()),
         "Unable to read JSON file " + latin1File.path() + ": the file is not UTF-8 text"},
        {argumentsError("{\"app\":\"\xFF\"}"), "JSON input must be UTF-8 text"},
        {argumentsError("5"), "Invalid JSON input: the top-level value is not an array or an object"},
        {argumentsError("\"text\""), "Invalid JSON input: the top-level value is not an array or an object"},
        {argumentsError(deep), "Invalid JSON input: arrays and objects are nested more than 512 levels deep"},
        {argumentsError(fineDepth), "(no error)"},
        {sequenceError(std::nullopt), "call sequence requires --calls or --calls-file"},
        {sequenceError("{}"), "--calls must be a JSON array"},
        {sequenceError("[1]"), "call sequence item #1 must be a JSON object"},
        {sequenceError(R"([{"tool":"a"},{"tool":"b"},[]])"), "call sequence item #3 must be a JSON object"},
        {sequenceError(R"([{"tool":"","name":"list_apps"}])"), "call sequence item #1 requires a non-empty tool"},
        {sequenceError(R"([{"tool":5,"name":"list_apps"}])"), "call sequence item #1 requires a non-empty tool"},
        {sequenceError(R"([{"tool":null}])"), "call sequence item #1 requires a non-empty tool"},
        {sequenceError(R"([{"args":{}}])"), "call sequence item #1 requires a non-empty tool"},
        {sequenceError(R"([{"tool":"a"},{"tool":"b","args":[]}])"), "call sequence item #2 args must be a JSON object"},
        {sequenceError(R"([{"tool":"a","arguments":"x"}])"), "call sequence item #1 args must be a JSON object"},
        {sequenceError("[]", emptyFile.path()), "Use either inline JSON or a JSON file, not both"},
    };
    for (const auto& [actual, expected] : argumentCases) EXPECT_EQ(actual, expected);

    // Parser failures carry the parser's description, without its internal tag.
    for (const std::string& text : std::vector<std::string>{"", "{", "{\"a\":}", "[1e400]", "{} {}", "nul", std::string(1, '\0')}) {
        SCOPED_TRACE(text);
        std::string message = argumentsError(text);
        // The rest of the message comes from the JSON library and may change with it, so only the
        // prefix is fixed and some text is required after it.
        EXPECT_TRUE(message.starts_with("Invalid JSON input: ")) << message;
        EXPECT_GT(message.size(), std::string("Invalid JSON input: ").size());
        // The library begins its own messages with a tag such as [json.exception.parse_error.101],
        // which means nothing to a user of the command line.
        EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;
    }
    EXPECT_TRUE(sequenceError(std::nullopt, emptyFile.path()).starts_with("Invalid JSON input: "));
}

// A tool caller that answers from a script and records what it was asked.
struct ScriptedTools {
    explicit ScriptedTools(std::vector<ToolCallResult> scripted = {}) : results(std::move(scripted)) {}
    // Answers in call order: the first call receives element 0, whatever the tool's name.
    std::vector<ToolCallResult> results;
    std::vector<std::pair<std::string, json>> calls;
    std::vector<double> sleeps;

    TactoryCallOutput run(const TactoryCallInvocation& invocation) {
        return runTactoryCall(
            invocation,
            [this](const std::string& name, const json& arguments) {
                calls.emplace_back(name, arguments);
                // The call was recorded on the line before, so the index is the size minus one.
                // at() throws when the runner makes more calls than the script has answers.
                return results.at(calls.size() - 1);
            },
            [this](double seconds) { sleeps.push_back(seconds); });
    }
};

TEST(TactoryCallRunner, SingleCallReturnsTheResultObject) {
    ScriptedTools tools{{ToolCallResult::text("apps")}};
    auto output = tools.run(TactoryCallInvocation::single("list_apps", R"({"a":1})"));
    EXPECT_EQ(output.jsonObject, ToolCallResult::text("apps").asDictionary());
    EXPECT_FALSE(output.hasToolError);
    ASSERT_EQ(tools.calls.size(), 1u);
    EXPECT_EQ(tools.calls[0], std::make_pair(std::string("list_apps"), json({{"a", 1}})));

    ScriptedTools failing{{ToolCallResult::text("no", true)}};
    EXPECT_TRUE(failing.run(TactoryCallInvocation::single("t")).hasToolError);
    EXPECT_TRUE(failing.sleeps.empty());
}

TEST(TactoryCallRunner, SequenceStopsAtTheFirstToolErrorAndSleepsBetweenSuccesses) {
    const std::string threeCalls = R"([{"tool":"a"},{"tool":"b","args":{"k":"v"}},{"tool":"c"}])";
    // One run of the three calls. stepsRun includes the step that failed, because its result is
    // part of the output.
    struct Case {
        std::vector<ToolCallResult> results;
        double delay;
        size_t stepsRun;
        bool hasToolError;
        std::vector<double> sleeps;
    };
    const auto ok = ToolCallResult::text("ok");
    const auto bad = ToolCallResult::text("bad", true);
    // In the first row a succeeds, the runner sleeps 0.5, b fails and c never runs: two steps and
    // one pause. Three successes give two pauses, since nothing follows the last step. A delay of
    // zero does not call the sleep function at all.
    const Case cases[] = {
        {{ok, bad, ok}, 0.5, 2, true, {0.5}},
        {{ok, bad, ok}, 0, 2, true, {}},
        {{ok, ok, ok}, 2, 3, false, {2, 2}},
        {{bad, ok, ok}, 1, 1, true, {}},
        {{ok, ok, bad}, 1, 3, true, {1, 1}},
    };
    for (const auto& c : cases) {
        ScriptedTools tools{c.results};
        auto output = tools.run(TactoryCallInvocation::sequence(threeCalls, std::nullopt, c.delay));
        // ASSERT leaves the test on failure, so the loop below cannot index a value that is no
        // array or is too short.
        ASSERT_TRUE(output.jsonObject.is_array());
        ASSERT_EQ(output.jsonObject.size(), c.stepsRun);
        EXPECT_EQ(output.hasToolError, c.hasToolError);
        EXPECT_EQ(tools.sleeps, c.sleeps);
        const char* names[] = {"a", "b", "c"};
        for (size_t i = 0; i < c.stepsRun; ++i) {
            EXPECT_EQ(output.jsonObject[i], json({{"tool", names[i]}, {"result", c.results[i].asDictionary()}}));
        }
    }
    ScriptedTools none;
    auto empty = none.run(TactoryCallInvocation::sequence("[]", std::nullopt));
    EXPECT_EQ(empty.jsonObject, json::array());
    EXPECT_FALSE(empty.hasToolError);
}

TEST(TactoryCallRunner, BadInputFailsBeforeAnyToolRuns) {
    ScriptedTools tools{{ToolCallResult::text("ok"), ToolCallResult::text("ok")}};
    // The first item is valid on its own. It must still not run, because the whole sequence is
    // read and checked before the first call.
    EXPECT_THROW(tools.run(TactoryCallInvocation::sequence(R"([{"tool":"a"},{"tool":""}])", std::nullopt)),
                 TactoryCLIError);
    EXPECT_THROW(tools.run(TactoryCallInvocation::single("a", std::nullopt, "/nonexistent/args.json")), TactoryCLIError);
    EXPECT_TRUE(tools.calls.empty());
}

TEST(TactoryCallRunner, UnknownToolThroughTheServiceIsAToolError) {
    // Declared before the service, so it is destroyed after it.
    auto desktop = tactory::testing::emptyDesktop();
    ComputerUseService service(*desktop);
    auto output = runTactoryCall(TactoryCallInvocation::single("no_such_tool"), service, [](double) {});
    // An unknown tool is reported inside the result, with isError set, and not as a
    // TactoryCLIError: the command line itself was correct.
    EXPECT_TRUE(output.hasToolError);
    EXPECT_EQ(output.jsonObject["isError"], true);
    EXPECT_EQ(output.jsonObject["content"][0]["text"], "unsupportedTool(\"no_such_tool\")");
}

TEST(TactoryCallOutput, WritesPrettyJsonWithoutEscapingSlashesOrLosingBadText) {
    TactoryCallOutput output{json::array({{{"tool", "a/b"}, {"result", {{"isError", false}}}}}), false};
    std::string text = output.jsonText();
    EXPECT_NE(text.find("\"a/b\""), std::string::npos);
    EXPECT_NE(text.find('\n'), std::string::npos);
    // Parsing the text again shows that the formatting changed nothing in the value.
    EXPECT_EQ(json::parse(text), output.jsonObject);

    // The byte FF is never valid in UTF-8, and the JSON library throws on such text by default
    // when writing. The output must instead hold the replacement character U+FFFD in its place, so
    // that a result is still printed.
    TactoryCallOutput badText{{{"tool", "x\xFFy"}}, false};
    EXPECT_EQ(json::parse(badText.jsonText())["tool"], "x\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace tactory
