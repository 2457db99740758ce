/*
 * Checks how variables turn into typed settings. Most tests build a TactoryConfiguration from
 * given values, so they do not depend on the environment; one test reads the real environment on
 * purpose.
 */
#include "TactorySettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tactory {
namespace {

TactorySettings settingsOf(TactoryConfiguration::Values values) { return TactorySettings(TactoryConfiguration(values)); }

TEST(TactorySettings, TheCursorIsOnUnlessItsSwitchSaysOff) {
    // Only 0, no, false and off switch the cursor off, after trimming and in any letter case.
    // Unknown words such as "offf" leave it on, as do empty and unset values.
    struct Case {
        std::optional<const char*> value;
        bool enabled;
    } cases[] = {{" OFF ", false}, {"no", false}, {"False\n", false}, {"0", false}, {"1", true},
                 {"maybe", true},  {"", true},    {"offf", true},     {std::nullopt, true}};
    for (const auto& c : cases) {
        TactoryConfiguration::Values values;
        if (c.value) values.emplace(visualCursorVariable, *c.value);
        EXPECT_EQ(settingsOf(values).visualCursor.enabled, c.enabled) << "'" << c.value.value_or("(unset)") << "'";
    }
}

TEST(TactorySettings, EachValueIsReadOnceWithItsOwnRule) {
    struct Case {
        const char* name;
        const char* value;
        TactorySettings expected;
    };
    // Builds an expected result from the defaults plus one change, so each row also proves that
    // its variable touches no other setting.
    auto with = [](auto change) {
        TactorySettings settings;
        change(settings);
        return settings;
    };
    const Case cases[] = {
        {visualCursorObservationFileVariable, "  \t", {}},
        {visualCursorObservationFileVariable, " /tmp/x.json ", with([](auto& s) { s.visualCursor.observationFile = "/tmp/x.json"; })},
        {globalPointerFallbacksVariable, " Yes ", with([](auto& s) { s.globalPointerFallbacksAllowed = true; })},
        {globalPointerFallbacksVariable, "2", {}},
        {inputFallbackDebugVariable, "ON\n", with([](auto& s) { s.inputFallbackDebugLines = true; })},
        // The proxy's switch is not trimmed.
        {appAgentProxyDisabledVariable, "YES", with([](auto& s) { s.appAgentProxyDisabled = true; })},
        {appAgentProxyDisabledVariable, " yes", {}},
        {appAgentSocketNamespaceVariable, " ci ", with([](auto& s) { s.appAgentSocketNamespace = " ci "; })},
    };
    for (const auto& c : cases) {
        TactorySettings read = settingsOf({{c.name, c.value}});
        TactorySettings expected = c.expected;
        // The settings read also keep the raw variables, which the expected ones lack. They are
        // copied over here so that the comparison covers the parsed values, and are checked on
        // their own below.
        expected.variables = read.variables;
        EXPECT_EQ(read, expected) << c.name << "='" << c.value << "'";
        EXPECT_EQ(read.variables.values(), (TactoryConfiguration::Values{{c.name, c.value}}));
    }
}

TEST(TactorySettings, TheProcessEnvironmentIsReadOnlyWhenAsked) {
    ::setenv(globalPointerFallbacksVariable, "1", 1);
    ::setenv("TACTORY_SOMETHING_ELSE", "x", 1);
    // Read before the variables are removed again, so the checks below also prove that the values
    // were copied and not looked up later.
    TactorySettings process = TactorySettings::fromProcessEnvironment();
    ::unsetenv(globalPointerFallbacksVariable);
    ::unsetenv("TACTORY_SOMETHING_ELSE");
    EXPECT_TRUE(process.globalPointerFallbacksAllowed);
    EXPECT_EQ(process.variables.value("TACTORY_SOMETHING_ELSE"), "x");  // forwarded as it is
    // PATH is left out even when the process has one.
    EXPECT_EQ(process.variables.value("PATH"), std::nullopt);
    // The defaults are the defaults, whatever the environment holds.
    EXPECT_FALSE(TactorySettings().globalPointerFallbacksAllowed);
    EXPECT_TRUE(TactorySettings().visualCursor.enabled);
}

}  // namespace
}  // namespace tactory
