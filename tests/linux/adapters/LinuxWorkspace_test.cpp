/*
 * Exercises recent-use data, URL opening, app launching and app listing with real files and
 * processes. Recent use takes two steps: readRecentBookmarkUses turns a bookmark file into single
 * uses, and recentAppUses joins those to desktop entries. The workspace tests first build a
 * session, then a window server from its display, then a workspace from both; their sessions have
 * no display or one that cannot be reached. Temporary names carry the process id, so test
 * processes running side by side do not overwrite each other's files.
 */
#include "LinuxWorkspace.h"

#include "LinuxSession.h"
#include "X11WindowServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <csignal>
#include <fstream>

using namespace tactory;

namespace {

DesktopEntry application(std::string id, std::string name, std::string exec) {
    DesktopEntry entry;
    entry.id = std::move(id);
    // Built from entry.id because the parameter id has already been moved from.
    entry.path = "/usr/share/applications/" + entry.id + ".desktop";
    entry.type = "Application";
    entry.name = std::move(name);
    entry.exec = std::move(exec);
    return entry;
}

// Two bookmarks with two applications each give four uses. The same editor appears as "gedit" and
// as "org.gnome.gedit", and "unknown-tool" has the latest date and the highest count, so wrong
// matching would be plain to see.
const char* bookmarks = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file:///home/u/notes.txt" added="2026-12-01T10:00:00Z" modified="2026-12-18T10:00:00Z" visited="2026-12-18T10:00:00Z">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="text/plain"/>
      <bookmark:applications>
        <bookmark:application name="gedit" exec="&apos;gedit %u&apos;" modified="2026-12-18T10:00:00Z" count="3"/>
        <bookmark:application name="Galculator" exec="&apos;galculator&apos;" modified="2026-12-10T08:00:00Z" count="1"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
  <bookmark href="file:///home/u/sum.txt" added="2026-12-01T10:00:00Z" modified="2026-12-19T09:00:00Z" visited="2026-12-19T09:00:00Z">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="text/plain"/>
      <bookmark:applications>
        <bookmark:application name="org.gnome.gedit" exec="&apos;/usr/bin/gedit %u&apos;" modified="2026-12-19T09:00:00Z" count="2"/>
        <bookmark:application name="unknown-tool" exec="&apos;unknown-tool&apos;" modified="2026-12-20T09:00:00Z" count="9"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
</xbel>
)";

}  // namespace

TEST(RecentBookmarks, ReadsEveryApplicationOfEveryBookmark) {
    auto path = std::filesystem::temp_directory_path() / ("tactory-recent-" + std::to_string(getpid()) + ".xbel");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << bookmarks;
    auto uses = readRecentBookmarkUses(path.string());
    std::filesystem::remove(path);
    // unknown-tool is still counted here; dropping uses without a desktop entry is left to
    // recentAppUses.
    ASSERT_EQ(uses.size(), 4u);
    EXPECT_EQ(uses[0].application, "gedit");
    EXPECT_EQ(uses[0].exec, "gedit file:///home/u/notes.txt");  // GLib expands the field code
    EXPECT_EQ(uses[0].count, 3);
    EXPECT_DOUBLE_EQ(uses[0].lastUsed, 1797588000);  // 2026-12-18T10:00:00Z

    // A missing file and one that breaks off inside a tag both give an empty list, not an
    // exception.
    EXPECT_TRUE(readRecentBookmarkUses("/nonexistent/recently-used.xbel").empty());
    auto broken = std::filesystem::temp_directory_path() / ("tactory-broken-" + std::to_string(getpid()) + ".xbel");
    std::ofstream(broken) << "<xbel><bookmark href=";
    EXPECT_TRUE(readRecentBookmarkUses(broken.string()).empty());
    std::filesystem::remove(broken);
}

TEST(RecentBookmarks, SumUsesPerEntryLatestFirst) {
    // The display name "Text Editor" matches neither recorded name, so the editor can be found
    // only through its id or its program.
    std::vector<DesktopEntry> entries = {application("org.gnome.gedit", "Text Editor", "gedit %U"),
                                         application("galculator", "Galculator", "galculator")};
    std::vector<RecentBookmarkUse> uses = {
        {"gedit", "gedit file:///home/u/notes.txt", 1797588000, 3},  // by the Exec program
        {"Galculator", "'galculator'", 1796900000, 1},       // by the id, ignoring case
        {"org.gnome.gedit", "'/usr/bin/gedit %u'", 1797670800, 2},  // by the id
        {"unknown-tool", "'unknown-tool'", 1797760000, 9},  // no entry: left out
        {"Galculator", "'galculator'", 1796000000, -1},      // a negative count in the file: no count
    };
    // Uses of one entry are merged: the editor gets 3 + 2 = 5 uses and the later date, 1797670800,
    // which puts it ahead of galculator at 1796900000. The entry with count -1 adds nothing, so
    // galculator stays at 1.
    auto apps = recentAppUses(uses, entries);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].bundleIdentifier.value_or(""), "org.gnome.gedit");
    EXPECT_EQ(apps[0].name.value_or(""), "Text Editor");
    EXPECT_EQ(apps[0].path, "/usr/share/applications/org.gnome.gedit.desktop");
    EXPECT_EQ(apps[0].lastUsedDate.value_or(0), 1797670800);
    EXPECT_EQ(apps[0].useCount.value_or(0), 5);
    EXPECT_EQ(apps[1].bundleIdentifier.value_or(""), "galculator");
    EXPECT_EQ(apps[1].useCount.value_or(0), 1);
}

// A URL needs a scheme that starts with a letter, then a colon, and must hold no control
// characters. The leading letter is what keeps "--help" from reaching the opener as an option.
TEST(OpenURL, AcceptsOnlyURLsThatCannotPassForOptions) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a?b=c", true},
        {"mailto:someone@example.com", true},
        {"x-scheme+1.2-3:rest", true},
        {"file:///tmp/a%20b", true},
        {"", false},
        {"--help", false},
        {"-https://example.com", false},
        {"example.com", false},
        {":nothing", false},
        {"1http://x", false},
        {"https://example.com/\nsecond", false},
        {"https://exa\x7fmple.com", false},
    };
    // In the table, "\x7f" ends before the "m" because that is no hex digit; a following letter
    // from a to f would be swallowed into the escape.
    for (const auto& [url, openable] : cases) EXPECT_EQ(isOpenableURL(url), openable) << url;
}

namespace {

// Returns the path of the file it wrote, which the caller has to delete. The extra lines follow
// the fixed keys, so "Type=Link" repeats a key that is already there.
std::string writeEntry(const std::string& name, const std::string& exec, const std::string& extra = "") {
    auto path = std::filesystem::temp_directory_path() / ("tactory-" + name + "-" + std::to_string(getpid()) + ".desktop");
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec << "\n" << extra;
    return path.string();
}

std::string commandLine(pid_t pid) {
    std::ifstream stream("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // The kernel ends each argument with a NUL, the last one included, which is why the expected
    // command line ends in a space.
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

}  // namespace

TEST(LaunchApplication, StartsTheEntrysCommandWithoutAShell) {
    LinuxSession session;  // no desktop: nothing can show a window, the wait runs out
    X11WindowServer windows(session.display, session.displayProblem());
    LinuxWorkspace workspace(session, windows);
    // No files are passed, so %U vanishes from the command. The sleep keeps the process alive long
    // enough for its command line to be read.
    std::string path = writeEntry("Sleeper", "/usr/bin/python3 -c \"import time; time.sleep(30)\" %U \"a;b $HOME\"");
    auto outcome = workspace.launchApplication(path, std::chrono::milliseconds(200));
    std::filesystem::remove(path);
    // Running out of the 200 ms wait is not a failure: the program is still running, so its pid is
    // returned. The check must stop the test here because the pid is dereferenced below.
    ASSERT_TRUE(outcome.pid) << outcome.errorMessage;
    // The shell's syntax reached the program as plain text, in one argument.
    EXPECT_EQ(commandLine(*outcome.pid), "/usr/bin/python3 -c import time; time.sleep(30) a;b $HOME ");
    // Without this the sleeper would outlive the test by up to 30 seconds.
    kill(*outcome.pid, SIGKILL);
}

TEST(LaunchApplication, SaysWhyAnEntryCannotBeStarted) {
    LinuxSession session;
    X11WindowServer windows(session.display, session.displayProblem());
    LinuxWorkspace workspace(session, windows);
    struct Case {
        std::string path;
        const char* message;
    };
    // All entry files are written while this array is built, before the first launch.
    const Case cases[] = {
        {"/nonexistent/app.desktop", "Cannot read a desktop entry at /nonexistent/app.desktop."},
        {writeEntry("Missing", "/nonexistent/bin/app"), "Cannot start /nonexistent/bin/app: No such file or directory."},
        {writeEntry("Quitter", "sh -c \"exit 3\""), "Quitter ended with status 3 before it showed a window."},
        {writeEntry("Empty", ""), "has no command that can be started."},
        {writeEntry("Console", "top", "Terminal=true\n"), "runs in a terminal"},
        {writeEntry("Link", "x", "Type=Link\n"), ""},
    };
    for (const Case& c : cases) {
        // The wait must be long enough for the shell to start and exit with 3. If it ran out
        // first, the launch would count as a success, as in the test above.
        auto outcome = workspace.launchApplication(c.path, std::chrono::milliseconds(2000));
        EXPECT_FALSE(outcome.pid) << c.path;
        // Searching for an empty string always succeeds, so the Link row only demands that no pid
        // comes back.
        EXPECT_NE(outcome.errorMessage.find(c.message), std::string::npos) << outcome.errorMessage;
        if (c.path.rfind("/nonexistent", 0) != 0) std::filesystem::remove(c.path);
    }
}

TEST(OpenURL, HandsTheURLToTheOpenerAsOneArgumentWithoutAShell) {
    // A stand-in opener that records its arguments and answers with the status it is told.
    auto folder = std::filesystem::temp_directory_path() / ("tactory-opener-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto record = folder / "arguments";
    {
        // The inner block closes the script before it is run; Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream opener(folder / "xdg-open");
        // Each argument is recorded in its own brackets, so a URL split at its space would show as
        // two pairs. A first argument containing "fail" makes the script exit with 4.
        opener << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" << record.string()
               << "'\ncase \"$1\" in *fail*) exit 4;; esac\nexit 0\n";
    }
    // A file created through a stream has no execute permission, and the opener could not be
    // started without it.
    std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    const char* savedPath = std::getenv("PATH");
    std::string path = savedPath ? savedPath : "";
    // The folder goes in front so that this xdg-open is found before an installed one, while the
    // rest of PATH stays usable.
    setenv("PATH", (folder.string() + ":" + path).c_str(), 1);

    LinuxSession session;
    X11WindowServer windows(session.display, session.displayProblem());
    LinuxWorkspace workspace(session, windows);
    auto recorded = [&record] {
        std::ifstream stream(record);
        return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    };
    // The space, the semicolon and $(...) would each mean something to a shell; the record must
    // show them unchanged in one argument.
    EXPECT_TRUE(workspace.openURL("https://example.com/a b;$(reboot)"));
    EXPECT_EQ(recorded(), "[https://example.com/a b;$(reboot)]");
    // The opener does run here, and its exit status of 4 turns into false.
    EXPECT_FALSE(workspace.openURL("https://example.com/fail"));
    // Cleared so that the file can exist again only if the next call starts the opener.
    std::filesystem::remove(record);
    EXPECT_FALSE(workspace.openURL("--version"));
    EXPECT_FALSE(std::filesystem::exists(record));  // refused before any opener ran

    setenv("PATH", path.c_str(), 1);
    std::filesystem::remove_all(folder);
}

TEST(RunningApplications, ADisplayThatCannotBeReachedIsAnErrorNotAnEmptyList) {
    // A display number no X server listens on, as after the desktop's server ended.
    LinuxSession gone;
    gone.display = ":9917";
    X11WindowServer goneWindows(gone.display, gone.displayProblem());
    LinuxWorkspace goneWorkspace(gone, goneWindows);
    // The second pass makes sure that the failure is reported again, not replaced by an empty list
    // after the first call.
    for (int call = 0; call < 2; ++call) {
        try {
            goneWorkspace.runningApplications();
            FAIL() << "the app list of an unreachable display is not an error";
        } catch (const PlatformUnavailableError& error) {
            EXPECT_NE(std::string(error.what()).find("\":9917\""), std::string::npos) << error.what();
        }
        // The test's own process certainly exists, so the exception tells "cannot ask" apart from
        // "no such app".
        EXPECT_THROW(goneWorkspace.runningApplication(getpid()), PlatformUnavailableError);
    }
    // A session with no display at all lists the apps of the accessibility bus alone.
    LinuxSession none;
    X11WindowServer noWindows(none.display, none.displayProblem());
    LinuxWorkspace noWorkspace(none, noWindows);
    // Only the absence of an exception is checked, since the apps on the accessibility bus depend
    // on the machine.
    EXPECT_NO_THROW(noWorkspace.runningApplications());
}
