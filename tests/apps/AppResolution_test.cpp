/*
 * Checks how a text query becomes one application: a running one, or an installed one that is
 * launched first. Each test fills a DesktopParts with running apps, installed entries and the app
 * that each launch would produce, and wraps it in a ScopedPartsDesktop. It then hands that
 * desktop's platform to AppDiscovery::resolve. The desktop records launched paths and slept
 * seconds, so a test can tell a match among running apps from a launch, and an immediate refusal
 * from one that came after polling. The last two tests skip the desktop and check the ranking
 * function and the blocked list directly.
 */
#include "AppResolution.h"

#include <gtest/gtest.h>

#include "ComputerUseError.h"
#include "AppDesktopParts.h"

namespace tactory {
namespace {

using testing::DesktopParts;
using testing::ScopedPartsDesktop;
using testing::runningApp;

// Takes the app by value and returns the changed copy, so these helpers can be nested inside a
// braced case table without naming a variable for each app.
RunningApp withExecutable(RunningApp app, std::string executable) {
    app.executablePath = std::move(executable);
    return app;
}

RunningApp active(RunningApp app) {
    app.isActive = true;
    return app;
}

// One row of the matching table: the apps that run, the query as a user might type it, and the
// process that must come back. Pids are made up and only need to differ within a row.
struct ResolutionCase {
    const char* name;
    std::vector<RunningApp> running;
    const char* query;
    pid_t expectedPID;
};

TEST(AppResolution, ResolvesRunningAppsByNameOrIdentifier) {
    // The rows without an executable path match on name or identifier alone. In the mail.bin row
    // the query "mail" has to match the file name of /usr/bin/mail.bin without its directory and
    // its .bin ending, and pid 2 wins because a regular app by executable ranks above pid 1, a
    // background app with the exact name.
    const ResolutionCase cases[] = {
        {"blanks and a line break around the name are trimmed", {runningApp(1, "Notes", "sample.notes")}, "  Notes\n", 1},
        {"names match ignoring letter case", {runningApp(1, "Notes", "sample.notes")}, "nOTES", 1},
        {"names match under full Unicode case folding", {runningApp(1, "\u00C9diteur", "sample.editeur")}, "\u00E9diteur", 1},
        {"a sharp s matches SS", {runningApp(1, "Stra\u00DFe", "sample.street")}, "STRASSE", 1},
        {"an identifier in another letter case matches",
         {runningApp(1, "Notes", "Sample.Notes"), runningApp(2, "Other", "sample.other")},
         "SAMPLE.NOTES",
         1},
        {"a regular app wins over a background app of the same name",
         {runningApp(1, "Mail", "sample.mailagent", ActivationPolicy::prohibited), runningApp(2, "Mail", "sample.mail")},
         "Mail",
         2},
        {"a regular app by executable wins over a background app by name",
         {runningApp(1, "Mail", "sample.mailagent", ActivationPolicy::prohibited),
          withExecutable(runningApp(2, "Mailer", "sample.mailer"), "/usr/bin/mail.bin")},
         "mail",
         2},
        {"a background app is matched when nothing else is",
         {runningApp(1, "Mail", "sample.mailagent", ActivationPolicy::accessory)},
         "Mail",
         1},
        {"of two regular apps with one name the active one is chosen",
         {runningApp(1, "Twin", "sample.twin1"), active(runningApp(2, "Twin", "sample.twin2"))},
         "Twin",
         2},
        {"of two inactive regular apps with one name the first listed is chosen",
         {runningApp(1, "Twin", "sample.twin1"), runningApp(2, "twin", "sample.twin2")},
         "Twin",
         1},
        {"an app without identifier is matched by name", {runningApp(1, "Scratch", std::nullopt)}, "Scratch", 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Parts and desktop are built anew for each row, so the launches recorded below belong to
        // this row alone.
        DesktopParts parts;
        parts.running = testCase.running;
        ScopedPartsDesktop desktop(parts);
        EXPECT_EQ(AppDiscovery::resolve(desktop.platform(), testCase.query).pid, testCase.expectedPID);
        // Nothing is installed here, and a match among the running apps must not try a launch at
        // all.
        EXPECT_TRUE(desktop.launchedPaths().empty());
    }
}

// Like ResolutionCase, but for queries that must end in an error. Both the kind and the full text
// are compared, since the text shows which spelling of the query is reported back.
struct RefusalCase {
    const char* name;
    std::vector<RunningApp> running;
    const char* query;
    ComputerUseError::Kind kind;
    const char* description;
};

// Two different endings are told apart here. A query that is itself a blocked identifier is
// refused with permissionDenied, whether or not the app runs. A blocked app asked for by its name
// is reported as appNotFound, just like a name that nothing has.
TEST(AppResolution, RefusesBlockedAppsAndReportsMissingOnesAfterPolling) {
    // The message quotes the query after trimming but before case folding: "
    // COM.1PASSWORD.1PASSWORD " is reported without its blanks and still in capitals. In the
    // "Tool.app" row the full stop makes the query count as an identifier, so pid 1 is passed over
    // although its name is exactly the same.
    const RefusalCase cases[] = {
        {"a blocked identifier is refused",
         {runningApp(1, "1Password", "com.1password.1password")},
         "com.1password.1password",
         ComputerUseError::Kind::permissionDenied,
         "Computer Use is not allowed to use the app 'com.1password.1password' for safety reasons."},
        {"a blocked identifier in capitals is refused, named as given",
         {},
         " COM.1PASSWORD.1PASSWORD ",
         ComputerUseError::Kind::permissionDenied,
         "Computer Use is not allowed to use the app 'COM.1PASSWORD.1PASSWORD' for safety reasons."},
        {"a Linux desktop-entry id of a password manager is refused",
         {runningApp(1, "KeePassXC", "org.keepassxc.KeePassXC")},
         "org.keepassxc.keepassxc",
         ComputerUseError::Kind::permissionDenied,
         "Computer Use is not allowed to use the app 'org.keepassxc.keepassxc' for safety reasons."},
        {"a running blocked app named by its name is not found",
         {runningApp(1, "1Password", "com.1password.1password")},
         "1Password",
         ComputerUseError::Kind::appNotFound,
         "appNotFound(\"1Password\")"},
        {"a spelling that folds to a blocked identifier is refused like it",
         {runningApp(1, "LastPass", "com.lastpass.LastPass")},
         "com.la\xC5\xBFtpass.lastpass",  // with a long s, which full Unicode folding turns into s
         ComputerUseError::Kind::permissionDenied,
         "Computer Use is not allowed to use the app 'com.la\xC5\xBFtpass.lastpass' for safety reasons."},
        {"a query with a full stop is never matched by name",
         {runningApp(1, "Tool.app", "sample.tool"), runningApp(2, "Tool", "sample.tool2")},
         "Tool.app",
         ComputerUseError::Kind::appNotFound,
         "appNotFound(\"Tool.app\")"},
        {"a name nothing has is not found", {runningApp(1, "Notes", "sample.notes")}, "Nothing",
         ComputerUseError::Kind::appNotFound, "appNotFound(\"Nothing\")"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        DesktopParts parts;
        parts.running = testCase.running;
        // A blocked app is installed and could be launched in every row. If the block were skipped
        // on the way to a launch, "1Password" would resolve to pid 9 instead of throwing, and the
        // launched path would be recorded too.
        parts.installed = {{"/opt/1Password.app", "com.1password.1password", "1Password", std::nullopt, std::nullopt}};
        parts.launches = {{"/opt/1Password.app", runningApp(9, "1Password", "com.1password.1password")}};
        ScopedPartsDesktop desktop(parts);
        try {
            AppDiscovery::resolve(desktop.platform(), testCase.query);
            // Reached only when resolve returned. ADD_FAILURE does not end the test, so the launch
            // and wait checks below still run for this row.
            ADD_FAILURE() << "resolved";
        } catch (const ComputerUseError& error) {
            EXPECT_EQ(error.kind(), testCase.kind);
            EXPECT_EQ(error.description(), testCase.description);
        }
        EXPECT_TRUE(desktop.launchedPaths().empty());
        // A refusal comes at once, while a missing app is polled for until five seconds have been
        // slept on the desktop's clock. The exact total proves that the polling both happened and
        // stopped.
        double expectedWait = testCase.kind == ComputerUseError::Kind::appNotFound ? 5.0 : 0.0;
        EXPECT_DOUBLE_EQ(desktop.sleptSeconds(), expectedWait);
    }
}

// With nothing running, the query has to select an installed entry, launch its path and return the
// app that appears. Both name and identifier select an entry, for application bundles as well as
// for desktop entries.
TEST(AppResolution, LaunchesAnInstalledAppAndReturnsItOnceItRuns) {
    struct Case {
        const char* name;
        const char* query;
        const char* path;
    };
    const Case cases[] = {
        {"by bundle file name in a subfolder", "Painter", "/Applications/Graphics/Painter.app"},
        {"by identifier", "sample.painter", "/Applications/Graphics/Painter.app"},
        {"by desktop-entry display name", "Calculator", "/usr/share/applications/org.gnome.Calculator.desktop"},
        {"by desktop-entry id", "org.gnome.Calculator", "/usr/share/applications/org.gnome.Calculator.desktop"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        DesktopParts parts;
        parts.installed = {
            {"/Applications/Graphics/Painter.app", "sample.painter", "Painter", std::nullopt, std::nullopt},
            {"/usr/share/applications/org.gnome.Calculator.desktop", "org.gnome.Calculator", "Calculator", std::nullopt, std::nullopt}};
        // Each entry maps a launched path to the app that runs afterwards. Both paths are present
        // in every row, so choosing the wrong entry yields a wrong path and name rather than an
        // error.
        parts.launches = {{"/Applications/Graphics/Painter.app", runningApp(7, "Painter", "sample.painter")},
                          {"/usr/share/applications/org.gnome.Calculator.desktop",
                           runningApp(8, "Calculator", "org.gnome.Calculator")}};
        ScopedPartsDesktop desktop(parts);
        auto app = AppDiscovery::resolve(desktop.platform(), testCase.query);
        EXPECT_EQ(desktop.launchedPaths(), std::vector<std::string>{testCase.path});
        // The expected name is derived from the path: the first two rows contain "Painter" and
        // expect that name, the other two expect "Calculator".
        EXPECT_EQ(app.name, std::string(testCase.path).find("Painter") != std::string::npos ? "Painter" : "Calculator");
        // The launched app is there on the first look, so resolve must find it without sleeping
        // even once.
        EXPECT_DOUBLE_EQ(desktop.sleptSeconds(), 0.0);
    }
}

// An error from the launcher reaches the caller with its own text. It is neither turned into
// appNotFound nor followed by the five seconds of polling that a missing app costs.
TEST(AppResolution, LaunchErrorsPassThroughWithoutPolling) {
    DesktopParts parts;
    // An installed entry that starts nothing: the launcher reports that it did not start.
    parts.installed = {{"/Applications/Broken.app", "sample.broken", "Broken", std::nullopt, std::nullopt}};
    ScopedPartsDesktop desktop(parts);
    try {
        AppDiscovery::resolve(desktop.platform(), "Broken");
        ADD_FAILURE() << "resolved";
    } catch (const ComputerUseError& error) {
        EXPECT_EQ(error.description(), "The application at /Applications/Broken.app did not start");
    }
    EXPECT_DOUBLE_EQ(desktop.sleptSeconds(), 0.0);
}

// The query is the display name, not the identifier, so the refusal of blocked identifiers does
// not apply to the text itself; the entry found by that name has to be held back. The launch below
// would succeed, which makes the empty list of launched paths meaningful.
TEST(AppResolution, AnInstalledBlockedAppIsNeverLaunchedByName) {
    DesktopParts parts;
    parts.installed = {{"/usr/share/applications/bitwarden.desktop", "bitwarden", "Bitwarden", std::nullopt, std::nullopt}};
    parts.launches = {{"/usr/share/applications/bitwarden.desktop", runningApp(3, "Bitwarden", "bitwarden")}};
    ScopedPartsDesktop desktop(parts);
    EXPECT_THROW(AppDiscovery::resolve(desktop.platform(), "Bitwarden"), ComputerUseError);
    EXPECT_TRUE(desktop.launchedPaths().empty());
}

// Sets the further names a process answers to. The rows below use them for window classes, scripts
// run by an interpreter and application ids.
RunningApp withOtherNames(RunningApp app, std::vector<std::string> names) {
    app.otherNames = std::move(names);
    return app;
}

// A launch happens only when nothing running is the app: a second instance would take the focus,
// and the first one is the app the user means. What list_apps prints for a running app finds it.
TEST(AppResolution, AnAppThatRunsIsFoundAndNeverLaunchedAgain) {
    // The four installed entries are shared by all rows. The writer and calc entries carry a
    // window class as their last value; the other two have none and must be found by name,
    // identifier or executable.
    const InstalledApp writer{"/usr/share/applications/libreoffice-writer.desktop", "libreoffice-writer",
                              "LibreOffice Writer", "/usr/bin/libreoffice", "libreoffice-writer"};
    // The executable is an interpreter that many programs share, so it says nothing about which
    // app runs. The row for "idle" therefore has to match pid 6 through its other name "idle" and
    // not through python3.11.
    const InstalledApp idle{"/usr/share/applications/idle.desktop", "idle", "IDLE", "/usr/bin/python3", std::nullopt};
    const InstalledApp calc{"/usr/share/applications/libreoffice-calc.desktop", "libreoffice-calc", "LibreOffice Calc",
                            "/opt/office/program/soffice", "libreoffice-calc"};
    const InstalledApp browser{"/usr/share/applications/firefox-esr.desktop", "firefox-esr", "Firefox ESR",
                               "/usr/lib/firefox-esr/firefox-esr", std::nullopt};
    struct Case {
        const char* name;
        std::vector<RunningApp> running;
        const char* query;
        pid_t expectedPID;
    };
    // The link between query and process may go through the installed entry. For "Firefox ESR" no
    // running app has that name: the query finds the browser entry, whose executable path equals
    // that of pid 7. For "LibreOffice Calc" the entry says soffice and the process soffice.bin,
    // and the two count as the same program.
    const Case cases[] = {
        {"a desktop-entry id without a full stop is the running app's identifier",
         {runningApp(5, "LibreOffice Writer", "libreoffice-writer")}, "libreoffice-writer", 5},
        {"one process showing another entry's window is found by that window's class",
         {withOtherNames(runningApp(5, "LibreOffice", "libreoffice-startcenter"), {"soffice", "libreoffice-writer"})},
         "libreoffice-writer", 5},
        {"the installed entry's window class finds a process known by another identifier",
         {withOtherNames(runningApp(5, "LibreOffice", "libreoffice-startcenter"), {"libreoffice-writer"})},
         "LibreOffice Writer", 5},
        {"a Tk app without identifier is found by the script its interpreter runs",
         {withExecutable(withOtherNames(runningApp(6, "Idle", std::nullopt), {"idle", "python3"}), "/usr/bin/python3.11")},
         "idle", 6},
        {"the installed entry's executable finds the running process",
         {withExecutable(runningApp(7, "Navigator", std::nullopt), "/usr/lib/firefox-esr/firefox-esr")},
         "Firefox ESR", 7},
        {"a launcher and the program it starts are one program",
         {withExecutable(runningApp(9, "Soffice", std::nullopt), "/opt/office/program/soffice.bin")}, "LibreOffice Calc", 9},
        {"an identifier query finds an application id a window carries",
         {withOtherNames(runningApp(8, "Calculator", std::nullopt), {"org.gnome.Calculator"})}, "org.gnome.calculator", 8},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        DesktopParts parts;
        parts.running = testCase.running;
        parts.installed = {writer, idle, browser, calc};
        // Launched apps get pids from 90 up while the running ones stay below 10, so an unwanted
        // launch shows up as a wrong pid. The calc entry has no launch here; trying one would end
        // in the launcher's error.
        parts.launches = {{writer.path, runningApp(90, "LibreOffice Writer", "libreoffice-writer")},
                          {idle.path, runningApp(91, "IDLE", "idle")},
                          {browser.path, runningApp(92, "Firefox ESR", "firefox-esr")}};
        ScopedPartsDesktop desktop(parts);
        EXPECT_EQ(AppDiscovery::resolve(desktop.platform(), testCase.query).pid, testCase.expectedPID);
        EXPECT_TRUE(desktop.launchedPaths().empty());
        // A match through an installed entry must come before any polling, just like a direct
        // match.
        EXPECT_DOUBLE_EQ(desktop.sleptSeconds(), 0.0);
    }
}

// What is not an instance of the app leaves the launch to happen: another app run by the same
// interpreter, and a running password manager, which is never handed out.
// A password manager without a desktop entry is known by its window class, and is never handed out.
TEST(AppResolution, APasswordManagerKnownByItsWindowClassIsNotFound) {
    DesktopParts parts;
    // The app has no identifier, so a check of identifiers alone would miss it. Only its name and
    // its other names show that it is blocked.
    parts.running = {withOtherNames(runningApp(4, "KeePassXC", std::nullopt), {"keepassxc", "KeePassXC"})};
    ScopedPartsDesktop desktop(parts);
    // Both spellings are tried because the process carries both, and either one would otherwise
    // match it. Only the error type is checked, not its kind.
    for (const char* query : {"KeePassXC", "keepassxc"}) {
        EXPECT_THROW(AppDiscovery::resolve(desktop.platform(), query), ComputerUseError) << query;
    }
}

TEST(AppResolution, AnInterpreterOrABlockedAppIsNoInstanceOfTheApp) {
    DesktopParts parts;
    // Each of the two apps shares one trait with the IDLE entry. Pid 6 runs the same
    // /usr/bin/python3, and pid 7 lists "idle" among its other names but has a blocked identifier.
    // Accepting either trait would return 6 or 7.
    parts.running = {withExecutable(runningApp(6, "Other Tool", std::nullopt), "/usr/bin/python3"),
                     withOtherNames(runningApp(7, "Bitwarden", "bitwarden"), {"idle"})};
    parts.installed = {{"/usr/share/applications/idle.desktop", "idle", "IDLE", "/usr/bin/python3", std::nullopt}};
    parts.launches = {{"/usr/share/applications/idle.desktop", runningApp(91, "IDLE", "idle")}};
    ScopedPartsDesktop desktop(parts);
    // Pid 91 exists only as the outcome of the launch, so this value proves that both running apps
    // were passed over.
    EXPECT_EQ(AppDiscovery::resolve(desktop.platform(), "IDLE").pid, 91);
    EXPECT_EQ(desktop.launchedPaths(), std::vector<std::string>{"/usr/share/applications/idle.desktop"});
}

// Exercises the ranking alone, on plain candidates. Together the rows fix this order: regular app
// by name, by executable, by other name, then background app by name, by executable, by other
// name. Within one rank the first listed wins, and with no match there is no index.
TEST(AppResolution, BestIndexRanksRegularNameThenExecutableThenAnyApp) {
    using Candidate = AppDiscovery::ResolutionCandidate;
    struct Case {
        std::vector<Candidate> candidates;
        std::optional<size_t> expected;
    };
    // A candidate holds its name, its executable name, whether it is a regular app, and its other
    // names. In the first row index 2 wins by a regular name over index 1, a regular executable,
    // and index 0, a background name. Without that candidate, the second row falls back to index
    // 1.
    const Case cases[] = {
        {{{"mail", std::nullopt, false, {}}, {"Other", "MAIL", true, {}}, {"Mail", std::nullopt, true, {}}}, 2},
        {{{"mail", std::nullopt, false, {}}, {"Other", "MAIL", true, {}}}, 1},
        {{{"Other", "mail", false, {}}, {"Mail", std::nullopt, false, {}}}, 1},
        {{{"Other", "mail", false, {}}, {"Else", "Mail", false, {}}}, 0},
        {{{"Other", std::nullopt, true, {}}}, std::nullopt},
        // Other names (an identifier, a window class) come after the executable, a regular app first.
        {{{"Other", std::nullopt, true, {"mail"}}, {"Mail", std::nullopt, false, {}}}, 0},
        {{{"Other", "mail", true, {}}, {"Else", std::nullopt, true, {"Mail"}}}, 0},
        {{{"Other", std::nullopt, false, {"mail"}}, {"Else", std::nullopt, true, {"Mail"}}}, 1},
        {{{"Other", std::nullopt, false, {"mail"}}, {"Else", "mail", false, {}}}, 1},
        {{}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        // The query is "Mail" throughout, so "mail" and "MAIL" in the rows also show that letter
        // case does not affect the rank.
        EXPECT_EQ(AppDiscovery::bestResolutionIndex(testCase.candidates, "Mail"), testCase.expected);
    }
}

// The blocked list folds case as matching does: whatever identifier finds a blocked app is blocked.
TEST(AppResolution, BlockedListFoldsCaseAsMatchingDoes) {
    EXPECT_TRUE(AppSafetyPolicy::isBlocked("COM.LASTPASS.lastpass"));
    EXPECT_TRUE(AppSafetyPolicy::isBlocked("me.proton.pass.catalyst"));
    // U+017F, the long s, folds to s.
    EXPECT_TRUE(AppSafetyPolicy::isBlocked("com.la\xC5\xBFtpass.lastpass"));
    // Only the first part of a blocked identifier: the list compares whole identifiers, so a
    // shorter one is not blocked.
    EXPECT_FALSE(AppSafetyPolicy::isBlocked("com.lastpass"));
}

}  // namespace
}  // namespace tactory
