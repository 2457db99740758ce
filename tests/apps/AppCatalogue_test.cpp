#include "AppCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <random>

#include "AppDesktopParts.h"

namespace tactory {
namespace {

using testing::DesktopParts;
using testing::ScopedPartsDesktop;
using testing::runningApp;

// Seconds since 1970 of a local wall-clock time.
double localTime(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    // std::tm counts years from 1900 and months from zero, so 2026-12-20 becomes tm_year 126,
    // tm_mon 11, tm_mday 20. The braces zero the fields that are not set below.
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    // Zero would claim standard time and shift summer times by an hour where clocks change.
    fields.tm_isdst = -1;
    return static_cast<double>(std::mktime(&fields));
}

// Leaving out the last argument gives a record without a use count, which the listing treats
// differently from a small count.
RecentAppUse recentUse(std::string identifier, std::string name, std::optional<double> lastUsed,
                       std::optional<int64_t> uses = std::nullopt) {
    RecentAppUse use;
    // The path has to be built before the next line moves the identifier away. Swapped, the path
    // would be made from a moved-from string.
    use.path = "/usr/share/applications/" + identifier + ".desktop";
    use.bundleIdentifier = std::move(identifier);
    use.name = std::move(name);
    use.lastUsedDate = lastUsed;
    use.useCount = uses;
    return use;
}

// Each row ends in a line break, so an empty listing gives an empty string and a case can expect
// "" for no rows.
std::string catalogueText(ScopedPartsDesktop& desktop) {
    std::string text;
    for (const auto& row : AppDiscovery::listCatalog(desktop.platform())) text += row.renderedLine() + "\n";
    return text;
}

// With the clock at 15:00 on 20 December the window opens on 7 December at 00:00, so Sketch, last
// used on the 6th at 23:00, is dropped. Editor leads Console against name order because it is
// frontmost, and its record adds a date and count to its running row instead of a second row.
// Mailer comes before Viewer on the 18th because 40 uses beat 3, although Viewer was used later
// that day.
TEST(AppCatalogue, WorkedExampleListsRunningAppsThenRecentOnes) {
    DesktopParts state;
    state.wallSeconds = localTime(2026, 12, 20, 15);
    state.running = {runningApp(10, "Editor", "sample.editor"), runningApp(11, "Console", "sample.console")};
    state.frontmost = 10;
    state.recent = {recentUse("sample.editor", "Editor", localTime(2026, 12, 20, 9), 12),
                    recentUse("sample.mailer", "Mailer", localTime(2026, 12, 18, 8), 40),
                    recentUse("sample.viewer", "Viewer", localTime(2026, 12, 18, 22), 3),
                    recentUse("sample.atlas", "Atlas", localTime(2026, 12, 9, 1)),
                    recentUse("sample.sketch", "Sketch", localTime(2026, 12, 6, 23))};
    ScopedPartsDesktop desktop(state);
    EXPECT_EQ(catalogueText(desktop),
              "Editor \u2014 sample.editor [frontmost, running, last-used=2026-12-20, uses=12]\n"
              "Console \u2014 sample.console [running]\n"
              "Mailer \u2014 sample.mailer [last-used=2026-12-18, uses=40]\n"
              "Viewer \u2014 sample.viewer [last-used=2026-12-18, uses=3]\n"
              "Atlas \u2014 sample.atlas [last-used=2026-12-09]\n");
}

// One desktop and the complete text expected from it, so a surplus row fails a case just as a
// missing one does.
struct CatalogueCase {
    const char* name;
    std::vector<RunningApp> running;
    std::optional<pid_t> frontmost;
    std::vector<RecentAppUse> recent;
    const char* expected;
};

// Works on its own copy and returns it, so a call can wrap recentUse inside an initializer list.
// The conditional picks one of the two flags as the target of the assignment: true sets
// isBackgroundOnly, false sets isAgentApp, and the other keeps its value.
RecentAppUse markedBackground(RecentAppUse use, bool backgroundOnly) {
    (backgroundOnly ? use.isBackgroundOnly : use.isAgentApp) = true;
    return use;
}

TEST(AppCatalogue, EdgeCasesOfTheListing) {
    // Noon on 20 December, shared by the cases below. The earliest day still listed is therefore 7
    // December.
    double today = localTime(2026, 12, 20);
    // The day-ordering case is the least obvious. On 18 December Alpha and bravo have no count, so
    // the whole day goes by name, ignoring letter case, and Mike with 9 uses and Zulu with 2 are
    // also placed by name. On 17 December both rows have counts, so Charlie with 30 comes before
    // Yankee with 1. Days themselves run from newest to oldest.
    const CatalogueCase cases[] = {
        {"a running app with a record is listed once under its running name and identifier",
         {runningApp(1, "Editor", "Sample.Editor")},
         std::nullopt,
         {recentUse("sample.editor", "Editor Pro", localTime(2026, 12, 19), 4)},
         "Editor \u2014 Sample.Editor [running, last-used=2026-12-19, uses=4]\n"},
        {"a running app without identifier is left out, the fixture is listed under its own",
         {runningApp(1, "Loose", std::nullopt), runningApp(2, "TactoryFixture", std::nullopt, ActivationPolicy::accessory)},
         std::nullopt,
         {},
         "TactoryFixture \u2014 dev.lumaro.tactory.fixture [running]\n"},
        {"an accessory app is not running for the catalogue but is listed from its record",
         {runningApp(1, "Helper", "sample.helper", ActivationPolicy::accessory)},
         std::nullopt,
         {recentUse("sample.helper", "Helper", localTime(2026, 12, 19))},
         "Helper \u2014 sample.helper [last-used=2026-12-19]\n"},
        {"identifiers that differ in case give one row, from the most recent record",
         {},
         std::nullopt,
         {recentUse("sample.notes", "Old Notes", localTime(2026, 12, 10)),
          recentUse("Sample.Notes", "Notes", localTime(2026, 12, 18))},
         "Notes \u2014 Sample.Notes [last-used=2026-12-18]\n"},
        {"when the most recent record of an identifier is skipped, the identifier gives no row",
         {},
         std::nullopt,
         {markedBackground(recentUse("sample.notes", "Notes", localTime(2026, 12, 19)), true),
          recentUse("SAMPLE.NOTES", "Notes", localTime(2026, 12, 12))},
         ""},
        {"background-only and agent apps are never listed from their records",
         {},
         std::nullopt,
         {markedBackground(recentUse("sample.daemon", "Daemon", localTime(2026, 12, 19)), true),
          markedBackground(recentUse("sample.agent", "Agent", localTime(2026, 12, 19)), false)},
         ""},
        {"the first day of the window is kept whole, the day before is dropped",
         {},
         std::nullopt,
         {recentUse("sample.early", "Early", localTime(2026, 12, 7, 0, 0, 0)),
          recentUse("sample.late", "Late", localTime(2026, 12, 7, 23, 59, 59)),
          recentUse("sample.gone", "Gone", localTime(2026, 12, 6, 23, 59, 59))},
         "Early \u2014 sample.early [last-used=2026-12-07]\n"
         "Late \u2014 sample.late [last-used=2026-12-07]\n"},
        {"a day whose rows all have counts goes by count; a day on which a row lacks one goes by name",
         {},
         std::nullopt,
         {recentUse("sample.a", "Alpha", localTime(2026, 12, 18, 9)),
          recentUse("sample.z", "Zulu", localTime(2026, 12, 18, 10), 2),
          recentUse("sample.m", "Mike", localTime(2026, 12, 18, 11), 9),
          recentUse("sample.b", "bravo", localTime(2026, 12, 18, 12)),
          recentUse("sample.y", "Yankee", localTime(2026, 12, 17, 9), 1),
          recentUse("sample.c", "Charlie", localTime(2026, 12, 17, 10), 30)},
         "Alpha \u2014 sample.a [last-used=2026-12-18]\n"
         "bravo \u2014 sample.b [last-used=2026-12-18]\n"
         "Mike \u2014 sample.m [last-used=2026-12-18, uses=9]\n"
         "Zulu \u2014 sample.z [last-used=2026-12-18, uses=2]\n"
         "Charlie \u2014 sample.c [last-used=2026-12-17, uses=30]\n"
         "Yankee \u2014 sample.y [last-used=2026-12-17, uses=1]\n"},
        {"a frontmost app that is not user-facing is flagged frontmost and listed with the others",
         {runningApp(1, "Console", "sample.console"),
          runningApp(2, "Panel", "sample.panel", ActivationPolicy::accessory)},
         2,
         {recentUse("sample.panel", "Panel", localTime(2026, 12, 19))},
         "Console \u2014 sample.console [running]\n"
         "Panel \u2014 sample.panel [frontmost, last-used=2026-12-19]\n"},
        {"a name with a line break or an escape sequence stays on its row",
         {runningApp(1, "Notes\nPhony \u2014 com.phony.app [frontmost, running]", "sample.notes"),
          runningApp(2, "\x1B[2JWiper\r", "sample.wiper\n")},
         std::nullopt,
         {},
         "\\u{001B}[2JWiper\\r \u2014 sample.wiper\\n [running]\n"
         "Notes\\nPhony \u2014 com.phony.app [frontmost, running] \u2014 sample.notes [running]\n"},
        {"a negative use count is no count: it is not shown, and its day goes by name",
         {},
         std::nullopt,
         {recentUse("sample.neg", "Aardvark", localTime(2026, 12, 18, 9), -5),
          recentUse("sample.pos", "Zebra", localTime(2026, 12, 18, 10), 1)},
         "Aardvark \u2014 sample.neg [last-used=2026-12-18]\n"
         "Zebra \u2014 sample.pos [last-used=2026-12-18, uses=1]\n"},
        {"dates that are not representable are skipped",
         {},
         std::nullopt,
         {recentUse("sample.nan", "NaN", std::numeric_limits<double>::quiet_NaN()),
          recentUse("sample.huge", "Huge", 1e300), recentUse("sample.none", "None", std::nullopt),
          recentUse("sample.tiny", "Tiny", -1e300)},
         ""},
    };
    for (const auto& testCase : cases) {
        // Adds the case name to a failure message, since the comparison below is shared by the
        // whole table.
        SCOPED_TRACE(testCase.name);
        DesktopParts parts;
        parts.wallSeconds = today;
        parts.running = testCase.running;
        parts.frontmost = testCase.frontmost;
        parts.recent = testCase.recent;
        // Built inside the loop, so each case starts from its own parts and its desktop is gone
        // before the next one begins.
        ScopedPartsDesktop desktop(parts);
        EXPECT_EQ(catalogueText(desktop), testCase.expected);
    }
}

// Seventeen apps go in and twelve rows come out: the limit of ten counts only rows that are not
// running, so the two running apps take no places from the recent ones.
TEST(AppCatalogue, KeepsAllRunningRowsAndTheFirstTenOthers) {
    DesktopParts parts;
    parts.wallSeconds = localTime(2026, 12, 20);
    parts.running = {runningApp(1, "Zed", "sample.zed"), runningApp(2, "Ant", "sample.ant")};
    // The fifteen records share one day and have counts 100 to 114, so they rank by count with App
    // 14 first. The ten kept are App 14 down to App 5, at indexes 2 to 11, and App 4 to App 0 fall
    // off.
    for (int i = 0; i < 15; ++i) {
        parts.recent.push_back(
            recentUse("sample.app" + std::to_string(i), "App " + std::to_string(i), localTime(2026, 12, 19), 100 + i));
    }
    ScopedPartsDesktop desktop(parts);
    auto catalogue = AppDiscovery::listCatalog(desktop.platform());
    // An assertion that ends the test, because the indexing below would run past the end of a
    // shorter list.
    ASSERT_EQ(catalogue.size(), 12u);
    EXPECT_EQ(catalogue[0].name, "Ant");
    EXPECT_EQ(catalogue[1].name, "Zed");
    EXPECT_EQ(catalogue[2].name, "App 14");
    EXPECT_EQ(catalogue[11].name, "App 5");
}

// std::sort requires a consistent order, and comparing two rows by count only when both have one
// does not give that. Zulu with 9 goes before Alpha with 2 by count, Alpha before an uncounted
// Mike by name, and Mike before Zulu by name, which is a circle. ListedAppOrder is therefore given
// the full set of rows first, so that one rule can hold for a whole day.
TEST(AppCatalogue, OrderIsStrictAndTotalSoTheKeptRowsNeverDependOnInputOrder) {
    double day = localTime(2026, 12, 18);
    std::vector<ListedAppDescriptor> rows;
    const char* names[] = {"Zulu", "mike", "Alpha", "alpha", "Mike", "Bravo"};
    // Six names times three counts give eighteen rows. Some names differ only in letter case, and
    // each name occurs with no count, 3 and 7, which makes near ties.
    for (int i = 0; i < 6; ++i) {
        for (std::optional<int64_t> uses : {std::optional<int64_t>(), std::optional<int64_t>(3), std::optional<int64_t>(7)}) {
            ListedAppDescriptor row;
            row.name = names[i];
            // The size is read before the row is added, so identifiers run from sample.0 to
            // sample.17 and stay unique even where names repeat.
            row.bundleIdentifier = "sample." + std::to_string(rows.size());
            // From noon in steps of an hour, the last time is 17:00, so the rows differ in time
            // but share one day.
            row.lastUsed = day + i * 3600;
            row.uses = uses;
            rows.push_back(row);
        }
    }
    const AppDiscovery::ListedAppOrder before(rows);
    for (const auto& a : rows) {
        // A row must not come before itself, which is what makes the order strict.
        EXPECT_FALSE(before(a, a));
        for (const auto& b : rows) {
            if (&a != &b) {
                // Exactly one direction has to hold for two different rows. Both false would be a
                // tie, both true a contradiction. The address check above skips only the row
                // itself, not rows that look alike.
                EXPECT_NE(before(a, b), before(b, a)) << a.name << " / " << b.name;
            }
            // Transitivity is tried on each of the 18 × 18 × 18 = 5832 triples, which stays cheap
            // at this size.
            for (const auto& c : rows) {
                if (before(a, b) && before(b, c)) {
                    EXPECT_TRUE(before(a, c));
                }
            }
        }
    }
    auto sorted = rows;
    std::sort(sorted.begin(), sorted.end(), before);
    // A fixed seed repeats the same random numbers on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        auto shuffled = rows;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        // A stable sort keeps tied rows in input order, so a tie left by the comparison would
        // surface here as a result that changes with the shuffle.
        std::stable_sort(shuffled.begin(), shuffled.end(), before);
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(shuffled[i].bundleIdentifier, sorted[i].bundleIdentifier);
    }
}

// Two rows of one day: by count when both have one, else by name, whichever has the count.
TEST(AppCatalogue, TwoRowsOfOneDayGoByCountOnlyWhenBothHaveOne) {
    double day = localTime(2026, 12, 18);
    // Both rows get the same time and an identifier made from the name, so only name and count can
    // decide.
    auto row = [&](const char* name, std::optional<int64_t> uses) {
        ListedAppDescriptor listed;
        listed.name = name;
        listed.bundleIdentifier = std::string("sample.") + name;
        listed.lastUsed = day;
        listed.uses = uses;
        return listed;
    };
    // 9 uses against 2 put Zulu first, against name order. In the next two lines one side lacks a
    // count, so Alpha wins by name, whether the missing count is its own or Zulu's.
    EXPECT_TRUE(AppDiscovery::compareListedApps(row("Zulu", 9), row("Alpha", 2)));
    EXPECT_TRUE(AppDiscovery::compareListedApps(row("Alpha", std::nullopt), row("Zulu", 9)));
    EXPECT_TRUE(AppDiscovery::compareListedApps(row("Alpha", 2), row("Zulu", std::nullopt)));
    std::vector<ListedAppDescriptor> pair = {row("Zulu", 9), row("Alpha", std::nullopt)};
    // For a set of just two rows the set-based order has to agree with the pairwise one: one
    // missing count sends the day to name order, and Alpha comes first.
    const AppDiscovery::ListedAppOrder order(pair);
    EXPECT_TRUE(order(pair[1], pair[0]));
    EXPECT_FALSE(order(pair[0], pair[1]));
}

TEST(AppCatalogue, AppNameFallsBackFromNameToBundleToExecutableToProcess) {
    DesktopParts parts;
    parts.installed = {{"/apps/Writer.app", "sample.writer", "Writer Deluxe", std::nullopt, std::nullopt},
                       {"/apps/Blank.app", "sample.blank", "", std::nullopt, std::nullopt}};
    ScopedPartsDesktop desktop(parts);
    struct Case {
        RunningApp app;
        const char* expected;
    };
    auto app = [](std::string name, std::optional<std::string> bundle, std::optional<std::string> executable) {
        RunningApp running = runningApp(42, std::move(name), std::nullopt);
        running.bundlePath = std::move(bundle);
        running.executablePath = std::move(executable);
        return running;
    };
    const Case cases[] = {
        {app("Writer", "/apps/Writer.app", "/bin/writer"), "Writer"},
        {app("", "/apps/Writer.app", "/bin/writer"), "Writer Deluxe"},
        {app("", "/apps/Blank.app", "/bin/writer"), ""},
        {app("", "/elsewhere/Painter.app", "/bin/painter"), "Painter"},
        {app("", std::nullopt, "/usr/bin/painter.bin"), "painter.bin"},
        {app("", std::nullopt, std::nullopt), "pid-42"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(AppDiscovery::appName(desktop.platform().workspace(), testCase.app), testCase.expected);
    }
}

// The terminated Aardvark is left out although its name sorts first, and zeta leads because it is
// active. The rest sort ignoring letter case: Alpha, then beta and Beta, which tie and keep their
// input order, giving pids 6, 2, 1, 3.
TEST(AppCatalogue, RunningAppsPutTheActiveAppFirstThenSortByNameStably) {
    DesktopParts parts;
    auto gone = runningApp(5, "Aardvark", "sample.gone");
    gone.isTerminated = true;
    auto active = runningApp(6, "zeta", "sample.zeta");
    active.isActive = true;
    parts.running = {runningApp(1, "beta", "sample.b1"), gone, runningApp(2, "Alpha", "sample.a"), active,
                     runningApp(3, "Beta", "sample.b2")};
    ScopedPartsDesktop desktop(parts);
    std::vector<pid_t> order;
    for (const auto& app : AppDiscovery::runningApps(desktop.platform().workspace())) order.push_back(app.pid);
    EXPECT_EQ(order, (std::vector<pid_t>{6, 2, 1, 3}));
}

TEST(AppCatalogue, CutoffIsTheStartOfTheDayThirteenDaysBack) {
    // Thirteen days back from the 20th is the 7th, so the window spans fourteen calendar days
    // including today. The time of day is discarded: 23:59 still leads to midnight.
    EXPECT_EQ(AppDiscovery::recentUsageCutoff(localTime(2026, 12, 20, 23, 59)), localTime(2026, 12, 7, 0, 0, 0));
    // Crosses a month end: 5 March minus 13 days is 20 February, as February 2026 has 28 days.
    EXPECT_EQ(AppDiscovery::recentUsageCutoff(localTime(2026, 3, 5)), localTime(2026, 2, 20, 0, 0, 0));
    EXPECT_EQ(AppDiscovery::formattedUsageDate(localTime(2026, 1, 2)), "2026-01-02");
    // A time that cannot be turned into a date gives no text instead of a made-up day.
    EXPECT_EQ(AppDiscovery::formattedUsageDate(std::numeric_limits<double>::infinity()), std::nullopt);
}

}  // namespace
}  // namespace tactory
