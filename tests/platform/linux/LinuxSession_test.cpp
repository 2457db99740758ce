/*
 * Checks the advice LinuxSession gives about an incomplete desktop session, and where discovery
 * takes the accessibility bus from. The first test works on hand-built sessions, while the second
 * changes the process environment for one call.
 */
#include "LinuxSession.h"

#include <gtest/gtest.h>

using namespace tactory;

TEST(LinuxSession, ProblemNamesEachMissingPartAndHowToFixIt) {
    struct Case {
        const char* name;
        LinuxSession session;
        std::vector<const char*> mentions;
        std::vector<const char*> absent;
    };
    // The other sessions are copies of this one with a part removed or broken, so what a message
    // mentions can be traced to that part.
    LinuxSession complete;
    complete.display = ":5";
    complete.sessionBusAddress = "unix:path=/run/bus";
    complete.accessibilityBusAddress = "unix:path=/run/a11y";
    LinuxSession noDisplay = complete;
    noDisplay.display.reset();
    LinuxSession deadDisplay = complete;
    // The display name stays set, so the message has to quote ":5" and speak of opening it, not of
    // a missing variable.
    deadDisplay.displayError = "the X server does not accept connections";
    LinuxSession noBus = complete;
    noBus.sessionBusAddress.reset();
    noBus.accessibilityBusAddress.reset();
    LinuxSession nothing;

    const Case cases[] = {
        {"complete", complete, {}, {"DISPLAY", "D-Bus", "accessibility"}},
        {"no display", noDisplay, {"DISPLAY is not set"}, {"D-Bus", "accessibility bus"}},
        {"dead display", deadDisplay, {"\":5\"", "cannot be opened", "XAUTHORITY"}, {"D-Bus"}},
        {"no buses", noBus, {"DBUS_SESSION_BUS_ADDRESS is not set", "No accessibility bus", "toolkit-accessibility true"},
         {"DISPLAY"}},
        {"nothing", nothing, {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "at-spi2-core"}, {}},
    };
    for (const Case& c : cases) {
        std::string problem = c.session.problem();
        // No expected mentions means a session without problems, whose text has to be exactly
        // empty.
        if (c.mentions.empty()) {
            EXPECT_EQ(problem, "") << c.name;
        }
        for (const char* text : c.mentions) EXPECT_NE(problem.find(text), std::string::npos) << c.name << ": " << problem;
        for (const char* text : c.absent) EXPECT_EQ(problem.find(text), std::string::npos) << c.name << ": " << problem;
    }
}

TEST(LinuxSession, DiscoveryPrefersTheAccessibilityBusNamedInTheEnvironment) {
    const char* saved = std::getenv("AT_SPI_BUS_ADDRESS");
    // Copied before setenv, which may invalidate the pointer. The old value is put back before the
    // expectations run.
    std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("AT_SPI_BUS_ADDRESS", "unix:path=/tmp/tactory-test-a11y", 1);
    LinuxSession session = LinuxSession::discover();
    if (old) setenv("AT_SPI_BUS_ADDRESS", old->c_str(), 1);
    else unsetenv("AT_SPI_BUS_ADDRESS");
    EXPECT_EQ(session.accessibilityBusAddress.value_or(""), "unix:path=/tmp/tactory-test-a11y");
    EXPECT_EQ(session.accessibilityBusSource, "AT_SPI_BUS_ADDRESS");
    EXPECT_EQ(session.accessibilityBusProblem(), "");
}
