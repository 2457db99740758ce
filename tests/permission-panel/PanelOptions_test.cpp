/*
 * Checks the parser that turns the panel's command line into options. Arguments are read as key
 * and value pairs, unknown keys are stepped over one at a time, and an empty result means the
 * caller should show the usage text. A bad mode, pane or bundle path rejects the whole line, while
 * a bad parent pid is merely ignored. The existence check is passed in as a function, so these
 * tests need no real bundle on disk.
 */
#include "PanelOptions.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Accepts a single path, which makes any other --app value count as missing.
bool existsOnlyBundle(const std::string& path) { return path == "/Apps/Corvane.app"; }

std::optional<Options> parse(std::vector<std::string> arguments) { return parsePanelOptions(arguments, existsOnlyBundle); }

TEST(PanelOptions, ReadsEveryOptionAndKeepsTheDefaults) {
    auto defaults = parse({"--app", "/Apps/Corvane.app"});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(*defaults->appPath, "/Apps/Corvane.app");
    EXPECT_EQ(defaults->title, "Corvane");
    EXPECT_EQ(defaults->mode, "accessory");
    EXPECT_EQ(defaults->pane, "Accessibility");
    // One check covers all three: the expression is true as soon as any of the optionals holds a
    // value.
    EXPECT_FALSE(defaults->iconPath || defaults->statusFile || defaults->parentPid);

    auto all = parse({"--app", "/Apps/Corvane.app", "--title", "Work", "--mode", "onboarding", "--pane", "ScreenCapture",
                      "--icon", "/i.png", "--status-file", "/s.json", "--parent-pid", "+42"});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->title, "Work");
    EXPECT_EQ(all->mode, "onboarding");
    EXPECT_EQ(all->pane, "ScreenCapture");
    EXPECT_EQ(*all->iconPath, "/i.png");
    EXPECT_EQ(*all->statusFile, "/s.json");
    EXPECT_EQ(*all->parentPid, 42);
}

TEST(PanelOptions, UnknownKeysAreSkippedAloneAndLaterRepeatsWin) {
    // Skipping --verbose alone matters: were it to take a value, it would swallow --app and the
    // line would have no bundle.
    auto options = parse({"--verbose", "--app", "/Apps/Corvane.app", "--mode", "onboarding", "--mode", "accessory",
                          "--Title", "x", "--title", "Late"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->mode, "accessory");
    // "--Title" is not a key; "x" is then read as a key too and skipped.
    EXPECT_EQ(options->title, "Late");
    // A valueless option at the end keeps the default.
    auto trailing = parse({"--app", "/Apps/Corvane.app", "--title"});
    ASSERT_TRUE(trailing);
    EXPECT_EQ(trailing->title, "Corvane");
}

TEST(PanelOptions, CommandLinesThatNeedTheUsageText) {
    // Modes and panes are compared with case, so Onboarding and screencapture are refused. An
    // --app with nothing after it counts as no bundle, even when the options before it are valid.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--app"},
        {"--mode", "onboarding", "--app"},
        {"--app", "/Apps/Missing.app"},
        {"--app", ""},
        {"--app", "/Apps/Corvane.app", "--mode", "window"},
        {"--app", "/Apps/Corvane.app", "--mode", "Onboarding"},
        {"--app", "/Apps/Corvane.app", "--pane", "screencapture"},
        {"--title", "Corvane"},
    };
    for (const auto& arguments : cases) {
        std::string text;
        // Joins the arguments so that a failure shows which command line was accepted.
        for (const auto& argument : arguments) text += argument + " ";
        EXPECT_FALSE(parse(arguments)) << text;
    }
}

TEST(PanelOptions, ParentPidIsAPositiveDecimal32BitNumber) {
    // 2147483647 is the largest signed 32-bit value and is accepted; one more is refused, not
    // wrapped to a negative number. Signs and leading zeros may precede the digits, but a space or
    // letter anywhere spoils the whole value.
    const std::pair<const char*, std::optional<pid_t>> cases[] = {
        {"42", 42},           {"+42", 42},           {"2147483647", 2147483647}, {"007", 7},
        {"abc", std::nullopt}, {"", std::nullopt},    {"+", std::nullopt},        {"4 2", std::nullopt},
        {"42 ", std::nullopt}, {"0x2a", std::nullopt}, {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        // Zero and negative numbers name process groups: kill(0, 0) probes our own group.
        {"0", std::nullopt},   {"-0", std::nullopt},  {"-42", std::nullopt},      {"-2147483648", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseParentPid(text), expected) << "'" << text << "'";
    // An unusable value leaves the watch off, and an earlier usable one in place.
    auto letters = parse({"--app", "/Apps/Corvane.app", "--parent-pid", "abc"});
    ASSERT_TRUE(letters);
    EXPECT_FALSE(letters->parentPid);
    // Repeats normally let the later value win, but 0 is unusable and so does not replace the 7.
    auto kept = parse({"--app", "/Apps/Corvane.app", "--parent-pid", "7", "--parent-pid", "0"});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->parentPid, 7);
}

}  // namespace
}  // namespace corvane
