/*
 * Answers which apps run, are installed or were used lately on a Linux desktop, and starts, raises
 * or opens them. Running apps are found as process ids, first from the window list and then from
 * the accessibility registry, and are described by joining /proc, their windows and the matching
 * desktop entry. The desktop entries and the accessibility bus connection are kept between calls,
 * each behind its own mutex. The window system is reached through a function on each use, and when
 * a display was named but cannot be reached, listing windows throws instead of returning an empty
 * list.
 */
#include "LinuxWorkspace.h"

#include <dbus/dbus.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "BusReconnection.h"
#include "OutsideFile.h"
#include "ProcessNames.h"
#include "TextUtilities.h"
#include "AppIcons.h"
#include "ChildProcess.h"
#include "DBusBusConnection.h"
#include "DBusReplyReader.h"
#include "DesktopEntryIndex.h"
#include "LinuxSession.h"
#include "WindowSystem.h"

namespace tactory {
namespace {

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks since boot. The command
// name (field 2) is in parentheses and may hold blanks or parentheses itself, so the fields are
// counted from the last closing parenthesis.
std::optional<uint64_t> processStartTime(const std::string& statPath) {
    std::ifstream file(statPath);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Counting starts at 3 because the first field after the closing parenthesis is the process
    // state, field 3.
    for (int number = 3; fields >> field; ++number) {
        if (number != 22) continue;
        // At most 19 digits are accepted: the largest such number, just under 10^19, still fits in
        // 64 bits, so std::stoull cannot throw here.
        if (field.empty() || field.size() > 19 || field.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stoull(field);
    }
    return std::nullopt;
}

// Limits each call on the accessibility bus, not a whole registry lookup, which first asks for the
// children and then for their process ids.
constexpr auto registryTimeout = std::chrono::milliseconds(500);
// A recently-used file of a desktop in daily use is a few megabytes.
constexpr size_t largestRecentUseFile = 32u << 20;
constexpr auto openURLTimeout = std::chrono::milliseconds(5000);
constexpr auto openApplicationTimeout = std::chrono::milliseconds(10000);
// The pause between two rounds of checks in launchApplication; a round's own bus and window
// queries come on top of it.
constexpr auto launchPollInterval = std::chrono::milliseconds(50);

std::optional<std::string> readLink(const std::string& path) {
    char buffer[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length. A
    // target longer than 4095 bytes is cut.
    ssize_t length = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) return std::nullopt;
    std::string target(buffer, static_cast<size_t>(length));
    // A replaced executable reads as "/usr/bin/app (deleted)".
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
        target.erase(target.size() - deleted.size());
    }
    return target;
}

// Reads at most the first 4096 bytes and keeps any NULs in them, which commandArguments needs to
// split a command line. A file that opens but yields nothing gives an empty string, not nullopt,
// so callers test for both.
std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::string text;
    text.resize(4096);
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Sized by what was really read, because files under /proc do not report their length
    // beforehand.
    text.resize(static_cast<size_t>(stream.gcount()));
    return text;
}

bool processExists(pid_t pid) {
    if (pid <= 0) return false;
    struct stat info;
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0) return false;
    // A zombie has ended; only its parent has not collected it yet.
    auto status = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    if (status) {
        size_t close = status->rfind(')');
        // After the closing parenthesis come a blank and then the state letter, as in "(name) Z",
        // hence the offset of 2. If the stat file cannot be read, the process still counts as
        // existing, since its folder was found.
        if (close != std::string::npos && close + 2 < status->size() && (*status)[close + 2] == 'Z') return false;
    }
    return true;
}

// A relative XDG_DATA_HOME is ignored in favour of the folder under HOME. An empty result means
// that neither variable helps, and recentApplications then returns no uses.
std::string dataHome() {
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && *value == '/') return value;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
    return "";
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first `count` arguments of a NUL-separated command line, options left out.
std::vector<std::string> commandArguments(const std::string& commandLine, size_t count) {
    std::vector<std::string> arguments;
    for (size_t start = 0; start < commandLine.size() && arguments.size() < count;) {
        size_t end = commandLine.find('\0', start);
        if (end == std::string::npos) end = commandLine.size();
        std::string argument = commandLine.substr(start, end - start);
        // Only words that begin with a dash are left out, so an option's separate value counts as
        // an argument. With a count of 2, "python3", "-u", "/usr/bin/idle" gives "python3" and
        // "/usr/bin/idle".
        if (!argument.empty() && argument[0] != '-') arguments.push_back(std::move(argument));
        start = end + 1;
    }
    return arguments;
}

}  // namespace

std::vector<RecentBookmarkUse> readRecentBookmarkUses(const std::string& path) {
    // Read by us, not by GLib: a FIFO or a device in the file's place must not block or flood.
    auto file = readOutsideFile(path, largestRecentUseFile);
    // A file that is missing or refused gives the same empty list as one without any uses.
    if (!file.contents) return {};
    return parseRecentBookmarkUses(*file.contents);
}

// Gives one record for each pair of file and application, so an app that opened ten files appears
// ten times; recentAppUses adds these up. Text that GLib cannot parse gives an empty list.
std::vector<RecentBookmarkUse> parseRecentBookmarkUses(std::string_view text) {
    std::vector<RecentBookmarkUse> uses;
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    if (!g_bookmark_file_load_from_data(bookmarks, text.data(), text.size(), nullptr)) {
        g_bookmark_file_free(bookmarks);
        return uses;
    }
    gsize uriCount = 0;
    gchar** uris = g_bookmark_file_get_uris(bookmarks, &uriCount);
    for (gsize i = 0; i < uriCount; ++i) {
        gsize appCount = 0;
        gchar** apps = g_bookmark_file_get_applications(bookmarks, uris[i], &appCount, nullptr);
        for (gsize j = 0; apps && j < appCount; ++j) {
            gchar* exec = nullptr;
            guint count = 0;
            GDateTime* stamp = nullptr;
            // A pair whose details cannot be read is skipped and the others are still collected.
            if (!g_bookmark_file_get_application_info(bookmarks, uris[i], apps[j], &exec, &count, &stamp, nullptr)) {
                continue;
            }
            RecentBookmarkUse use;
            use.application = apps[j];
            use.exec = exec ? exec : "";
            // GLib reads the count as a signed number and hands it back unsigned: a negative count
            // arrives above INT_MAX, and counts as no count.
            bool negative = count > static_cast<guint>(std::numeric_limits<int32_t>::max());
            // The -1 marks a missing count, which recentAppUses leaves out of its sum.
            use.count = negative ? -1 : static_cast<int64_t>(count);
            if (stamp) use.lastUsed = static_cast<double>(g_date_time_to_unix(stamp));
            // GLib hands out the command as a copy that must be freed here, while the time stamp
            // still belongs to the bookmark file and must not be released.
            g_free(exec);
            uses.push_back(std::move(use));
        }
        g_strfreev(apps);
    }
    g_strfreev(uris);
    g_bookmark_file_free(bookmarks);
    return uses;
}

// Assigns each recorded use to a desktop entry and merges the uses of one entry, newest app first.
// Two records of one app with counts 3 and 4 and times 100 and 200 become one result with count 7
// and time 200. Uses that match no entry are dropped.
std::vector<RecentAppUse> recentAppUses(const std::vector<RecentBookmarkUse>& uses,
                                        const std::vector<DesktopEntry>& entries) {
    auto entryFor = [&entries](const RecentBookmarkUse& use) -> const DesktopEntry* {
        std::string name = asciiLowercased(use.application);
        // Toolkits record the command in single quotes ("'gedit %u'").
        std::string command = use.exec;
        if (command.size() >= 2 && command.front() == '\'' && command.back() == '\'') {
            command = command.substr(1, command.size() - 2);
        }
        // Only the file name of the program is compared, so a recorded "gedit %u" matches an entry
        // that starts /usr/bin/gedit.
        auto program = splitExecArguments(command);
        std::string execName = program && !program->empty() ? baseName(program->front()) : "";
        // Each kind of match goes through the whole list before the next is tried, so an equal id
        // anywhere wins over an equal name, and a name over an equal program. One merged loop
        // would let the order of the entries decide.
        for (const DesktopEntry& entry : entries) {
            if (entry.type == "Application" && !entry.hidden && asciiLowercased(entry.id) == name) return &entry;
        }
        for (const DesktopEntry& entry : entries) {
            if (entry.type == "Application" && !entry.hidden && asciiLowercased(entry.name) == name) return &entry;
        }
        if (!execName.empty()) {
            for (const DesktopEntry& entry : entries) {
                auto exec = execProgram(entry);
                if (entry.type == "Application" && !entry.hidden && exec && baseName(*exec) == execName) return &entry;
            }
        }
        return nullptr;
    };

    std::map<std::string, RecentAppUse> byPath;
    std::vector<std::string> order;
    for (const RecentBookmarkUse& use : uses) {
        const DesktopEntry* entry = entryFor(use);
        if (!entry) continue;
        // The path is the key because it is what identifies an entry here; the map sorts by path,
        // so the order of first appearance is kept separately.
        auto [it, inserted] = byPath.try_emplace(entry->path);
        RecentAppUse& app = it->second;
        if (inserted) {
            order.push_back(entry->path);
            app.path = entry->path;
            app.bundleIdentifier = entry->id;
            app.name = entry->name;
        }
        if (!app.lastUsedDate || use.lastUsed > *app.lastUsedDate) app.lastUsedDate = use.lastUsed;
        // The total stays unset when no record carried a count, which keeps "unknown" apart from
        // zero.
        if (use.count >= 0) app.useCount = app.useCount.value_or(0) + use.count;
    }
    std::vector<RecentAppUse> result;
    for (const std::string& path : order) result.push_back(byPath[path]);
    // The sort is stable, so apps with equal times keep the order in which they first appeared.
    // Apps without a time count as 0.
    std::stable_sort(result.begin(), result.end(), [](const RecentAppUse& a, const RecentAppUse& b) {
        return a.lastUsedDate.value_or(0) > b.lastUsedDate.value_or(0);
    });
    return result;
}

// Accepts text that begins with a URL scheme: a letter, then letters, digits, "+", "-" or ".", up
// to the first colon. "mailto:x" passes; "1a:b" fails on its first character and "/tmp/a:b" on the
// slash. Only the scheme and the absence of control characters are checked, not the rest of the
// URL.
bool isOpenableURL(const std::string& url) {
    // A leading dash would make the opener program read the URL as one of its options.
    if (url.empty() || url.front() == '-') return false;
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return false;
    }
    return true;
}

// The addresses and the display problem are copied, so the session need not outlive this object.
// The window system is passed as a function and is not called here, only when a method needs it.
LinuxWorkspace::LinuxWorkspace(const LinuxSession& session, std::function<WindowSystem&()> windows)
    : accessibilityBusAddress_(session.accessibilityBusAddress),
      sessionBusAddress_(session.sessionBusAddress),
      displayProblem_(session.displayProblem()),
      displayNamed_(session.display.has_value()),
      windows_(std::move(windows)) {}

LinuxWorkspace::~LinuxWorkspace() {
    closeBusConnection(accessibilityBus_);
}

// Returns a copy, so a caller may keep pointers into its own list while another thread reloads the
// shared one.
std::vector<DesktopEntry> LinuxWorkspace::entries() {
    std::lock_guard lock(entriesMutex_);
    // Read the folders again only when one of them changed.
    std::vector<std::pair<std::string, int64_t>> stamp;
    for (const std::string& directory : applicationDirectories()) {
        struct stat info;
        // A folder that does not exist gets -1, so its later appearance changes the stamp and
        // triggers a reload.
        int64_t modified = stat(directory.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                                                                      info.st_mtim.tv_nsec
                                                                : -1;
        stamp.emplace_back(directory, modified);
    }
    if (!entriesLoaded_ || stamp != entriesStamp_) {
        std::vector<std::string> directories;
        for (const auto& [directory, modified] : stamp) directories.push_back(directory);
        // The stamp was taken before this load. If a folder changes while it is being read, the
        // next call sees a newer time and loads again.
        entries_ = loadDesktopEntriesIndexed(directories, desktopEntryIndexPath());
        entriesStamp_ = std::move(stamp);
        entriesLoaded_ = true;
    }
    return entries_;
}

// Asks the registry for its applications and the bus for the process id behind each. The mutex is
// held through all the waiting, because every caller shares one connection, so concurrent callers
// queue. The result may name a process twice when it registered under two bus names; failures give
// an empty or shorter list instead of an error.
std::vector<pid_t> LinuxWorkspace::accessibilityRegistryProcessIDs(std::chrono::milliseconds timeout) {
    std::lock_guard lock(busMutex_);
    if (!accessibilityBus_ && !accessibilityBusFailed_ && accessibilityBusAddress_) {
        std::string error;
        accessibilityBus_ = openBusConnection(*accessibilityBusAddress_, error);
        accessibilityBusFailed_ = accessibilityBus_ == nullptr;
    }
    if (accessibilityBus_) accessibilityBusServed_ = true;
    // A bus that served and went away (it restarted, or its session did) is looked for again where
    // the session bus says it is now; one that never answered only where it was named, so that
    // asking does not make the launcher start a bus.
    auto now = std::chrono::steady_clock::now();
    if (accessibilityBusAddress_ && (accessibilityBusFailed_ || busConnectionLost(accessibilityBus_)) &&
        now >= nextBusLook_) {
        // Allows one new look in 250 ms. Without this limit launchApplication, which polls every
        // 50 ms, would try to reconnect in each round while the bus is away.
        nextBusLook_ = now + std::chrono::milliseconds(250);
        closeBusConnection(accessibilityBus_);
        accessibilityBus_ = nullptr;
        std::vector<std::string> addresses =
            accessibilityBusServed_ ? accessibilityBusAddressesNow(sessionBusAddress_, accessibilityBusAddress_)
                                    : std::vector<std::string>{busAddressWithoutGUID(*accessibilityBusAddress_)};
        for (const std::string& address : addresses) {
            std::string error;
            if ((accessibilityBus_ = openBusConnection(address, error))) break;
        }
        accessibilityBusFailed_ = accessibilityBus_ == nullptr;
    }
    if (!accessibilityBus_) return {};
    // Keeps the value positive and within an int: libdbus gives negative time-outs a meaning of
    // their own.
    int milliseconds = static_cast<int>(std::clamp<int64_t>(timeout.count(), 1, 60000));

    std::vector<std::string> names;
    if (DBusMessage* call = dbus_message_new_method_call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                                         "org.a11y.atspi.Accessible", "GetChildren")) {
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(accessibilityBus_, call, milliseconds, nullptr);
        dbus_message_unref(call);
        if (!reply) return {};
        // The reply must be a list of pairs of bus name and object path; with any other shape no
        // names are read and the result is empty. Only the bus name is used, as it is enough to
        // ask for the process.
        if (std::string_view(dbus_message_get_signature(reply)) == "a(so)") {
            for (DBusReplyReader children = DBusReplyReader(reply).inside(); children.type() == DBUS_TYPE_STRUCT;) {
                names.emplace_back(children.inside().string());
                children.next();
            }
        }
        dbus_message_unref(reply);
    }

    // Ask the bus for every app's process at once, then collect the answers: each call has its own
    // time-out, so every wait ends.
    std::vector<DBusPendingCall*> pending;
    for (const std::string& busName : names) {
        DBusMessage* call = processIDQuestion(busName);
        if (!call) continue;
        DBusPendingCall* answer = nullptr;
        // The send can succeed and still leave the pending call null when the connection is
        // already closed, so both are tested.
        if (dbus_connection_send_with_reply(accessibilityBus_, call, &answer, milliseconds) && answer) {
            pending.push_back(answer);
        }
        dbus_message_unref(call);
    }
    std::vector<pid_t> pids;
    for (DBusPendingCall* answer : pending) {
        // All questions are already sent, so the waits overlap: while the first answer is awaited
        // the others can arrive too. Answers without a process id are left out.
        dbus_pending_call_block(answer);
        if (DBusMessage* reply = dbus_pending_call_steal_reply(answer)) {
            if (auto pid = processIDAnswer(reply)) pids.push_back(*pid);
            dbus_message_unref(reply);
        }
        dbus_pending_call_unref(answer);
    }
    return pids;
}

// Throws PlatformUnavailableError when a named display cannot be reached. The exception passes
// through the methods that describe apps, so runningApplications, runningApplication and whatever
// calls them can throw it as well.
std::vector<ClientWindow> LinuxWorkspace::clientWindows() {
    WindowSystem& server = windows_();
    // A session without any display lists the apps of the accessibility bus alone; a display that
    // was named and cannot be reached (its server ended) is an error: an empty or partial list
    // would pass for the desktop's.
    if (server.isConnected()) return server.clientWindows();
    if (!displayNamed_) return {};
    std::string problem = server.displayProblem();
    if (problem.empty()) {
        // The server came back between the two questions.
        if (server.isConnected()) return server.clientWindows();
        problem = displayProblem_.empty() ? "The X11 display cannot be reached." : displayProblem_;
    }
    throw PlatformUnavailableError(problem);
}

std::vector<RunningApp> LinuxWorkspace::describeApps(const std::vector<pid_t>& pids) {
    return describeApps(pids, clientWindows());
}

// Gives one record for each process that still exists, in the order of the ids; ended ones are
// dropped, so the result can be shorter than the input. The windows are expected front to back,
// since the first one of a process supplies its class names.
std::vector<RunningApp> LinuxWorkspace::describeApps(const std::vector<pid_t>& pids,
                                                     const std::vector<ClientWindow>& windows) {
    std::optional<uint32_t> active;
    if (windows_().isConnected()) active = windows_().activeWindow();
    pid_t activePID = 0;
    for (const ClientWindow& window : windows) {
        if (active && window.windowID == *active) activePID = window.pid;
    }
    std::vector<DesktopEntry> known = entries();

    std::vector<RunningApp> apps;
    for (pid_t pid : pids) {
        if (!processExists(pid)) continue;
        std::string proc = "/proc/" + std::to_string(pid);
        AppFingerprint fingerprint;
        fingerprint.executablePath = readLink(proc + "/exe");
        std::optional<std::string> commandLine = readSmallFile(proc + "/cmdline");
        // The arguments are separated by NULs, so c_str() ends the copy after the first one, the
        // command itself.
        if (commandLine && !commandLine->empty()) fingerprint.commandName = std::string(commandLine->c_str());
        RunningApp app;
        // Collects the other names the app may be known by. Names that differ only in case count
        // as one, and the first spelling is kept.
        auto addName = [&app](const std::optional<std::string>& name) {
            if (!name || name->empty()) return;
            std::string folded = asciiLowercased(*name);
            for (const std::string& known : app.otherNames) {
                if (asciiLowercased(known) == folded) return;
            }
            app.otherNames.push_back(*name);
        };
        bool hasWindows = false, allHidden = true, hasNormalWindow = false;
        const DesktopEntry* entry = nullptr;
        bool entryFromOrdinaryWindow = false;
        AppFingerprint first = fingerprint;
        for (const ClientWindow& window : windows) {
            // Override-redirect windows, such as menus and tooltips, bypass the window manager and
            // say nothing about which app this is.
            if (window.pid != pid || window.isOverrideRedirect) continue;
            AppFingerprint seen = fingerprint;
            seen.gtkApplicationID = window.gtkApplicationID;
            seen.wmClassInstance = window.wmClassInstance;
            seen.wmClassName = window.wmClassName;
            if (!hasWindows) first = seen;
            // The entry is the one the front-most ordinary window names: a dialog in front (a tip
            // of the day, an import dialog) often carries the toolkit's class instead of the app's.
            if (!entryFromOrdinaryWindow) {
                const DesktopEntry* named = matchDesktopEntry(known, seen);
                // A match from a window on another layer is only provisional. If a dialog on layer
                // 3 matches entry A and a layer 0 window behind it matches entry B, B replaces A
                // and the search ends; without such a window A stays.
                if (named && (!entry || window.layer == 0)) {
                    entry = named;
                    entryFromOrdinaryWindow = window.layer == 0;
                }
            }
            // One process may show the windows of several entries (an office suite's word
            // processor and spreadsheet): each window's class is a name of the app.
            addName(window.wmClassInstance);
            addName(window.wmClassName);
            addName(window.gtkApplicationID);
            hasWindows = true;
            if (window.layer == 0) hasNormalWindow = true;
            // One window that is viewable and not hidden is enough for the app to count as shown.
            if (window.isViewable && !window.isHidden) allHidden = false;
        }
        if (!hasWindows) entry = matchDesktopEntry(known, fingerprint);
        // From here on the fingerprint carries the class names of the front-most window, which
        // serve below as the app's name when no entry gave one.
        fingerprint = first;
        // The command's file name, and the script an interpreter runs ("python3 /usr/bin/idle").
        auto arguments = commandArguments(commandLine.value_or(""), 2);
        if (!arguments.empty()) addName(baseName(arguments[0]));
        if (arguments.size() > 1 && isScriptInterpreter(baseName(arguments[0]))) addName(baseName(arguments[1]));
        if (auto comm = readSmallFile(proc + "/comm")) addName(trimmedWhitespaceAndNewlines(*comm));

        app.pid = pid;
        // The name comes from the desktop entry, else from the window class, else from the
        // kernel's name for the process, going from the wording a user knows to the most
        // technical.
        if (entry && !entry->name.empty()) {
            app.name = entry->name;
        } else if (fingerprint.wmClassName && !fingerprint.wmClassName->empty()) {
            app.name = *fingerprint.wmClassName;
        } else if (auto comm = readSmallFile(proc + "/comm"); comm && !comm->empty()) {
            app.name = trimmedWhitespaceAndNewlines(*comm);
        }
        if (entry) {
            app.bundleIdentifier = entry->id;
            app.bundlePath = entry->path;
        }
        app.executablePath = fingerprint.executablePath;
        // Apps with a menu entry or an ordinary window are the user's apps; the rest are helpers.
        app.activationPolicy = (entry && entry->isUserFacing()) || hasNormalWindow ? ActivationPolicy::regular
                                                                                   : ActivationPolicy::accessory;
        // When no listed window is active, activePID is 0, which no app here can have because
        // processExists refuses it.
        app.isActive = pid == activePID;
        // An app without windows is not called hidden, although allHidden is still true for it.
        app.isHidden = hasWindows && allHidden;
        // Process ids are reused; together with the start time the id identifies one particular
        // process.
        app.processStartTime = processStartTime(proc + "/stat");
        apps.push_back(std::move(app));
    }
    return apps;
}

// Apps with windows come first, in window order, followed by those known only to the accessibility
// registry. The same window list serves for finding and for describing them, so both steps see one
// state of the desktop.
std::vector<RunningApp> LinuxWorkspace::runningApplications() {
    std::vector<pid_t> pids;
    std::unordered_set<pid_t> seen;
    std::vector<ClientWindow> windows = clientWindows();
    for (const ClientWindow& window : windows) {
        // Windows whose process is unknown carry no positive id and cannot be assigned to an app.
        if (window.pid > 0 && seen.insert(window.pid).second) pids.push_back(window.pid);
    }
    for (pid_t pid : accessibilityRegistryProcessIDs(registryTimeout)) {
        if (seen.insert(pid).second) pids.push_back(pid);
    }
    return describeApps(pids, windows);
}

// Gives nothing when the window system is not connected, when no window is active, or when the
// active window is not listed with a process id.
std::optional<RunningApp> LinuxWorkspace::frontmostApplication() {
    if (!windows_().isConnected()) return std::nullopt;
    auto active = windows_().activeWindow();
    if (!active) return std::nullopt;
    for (const ClientWindow& window : windows_().clientWindows()) {
        if (window.windowID == *active && window.pid > 0) return runningApplication(window.pid);
    }
    return std::nullopt;
}

bool LinuxWorkspace::isRunning(pid_t pid) { return processExists(pid); }

// Describes a single process; nullopt means that it does not exist or has already ended. Each call
// reads the window list anew, so for several processes describeApps is cheaper.
std::optional<RunningApp> LinuxWorkspace::runningApplication(pid_t pid) {
    auto apps = describeApps({pid});
    if (apps.empty()) return std::nullopt;
    return apps.front();
}

// Returns true when at least one window was activated, and false for a process without windows of
// its own. With allWindows unset only the front-most window is raised.
bool LinuxWorkspace::activate(pid_t pid, bool allWindows) {
    if (!windows_().isConnected() || pid <= 0) return false;
    std::vector<ClientWindow> own;
    for (const ClientWindow& window : windows_().clientWindows()) {
        if (window.pid == pid && !window.isOverrideRedirect) own.push_back(window);
    }
    if (own.empty()) return false;
    bool activated = false;
    if (allWindows) {
        // Back to front, so the app's front window ends on top and focused.
        for (auto it = own.rbegin(); it != own.rend(); ++it) activated = windows_().activateWindow(it->windowID) || activated;
    } else {
        activated = windows_().activateWindow(own.front().windowID);
    }
    return activated;
}

bool LinuxWorkspace::unhide(pid_t pid) {
    if (!windows_().isConnected() || pid <= 0) return false;
    bool shown = false;
    for (const ClientWindow& window : windows_().clientWindows()) {
        // Windows are shown by activating them, so they may also take the focus. Those already
        // visible are left alone, and an app with nothing hidden gives false.
        if (window.pid == pid && !window.isOverrideRedirect && (window.isHidden || !window.isViewable)) {
            shown = windows_().activateWindow(window.windowID) || shown;
        }
    }
    return shown;
}

// Starts the command of a desktop entry and waits until the app shows itself. The result holds a
// process id with an empty message, or no id and the reason. The id may belong to an instance that
// was already running, or to an app that is still starting when the time is up.
Workspace::LaunchOutcome LinuxWorkspace::launchApplication(const std::string& path, std::chrono::milliseconds timeout) {
    auto entry = loadDesktopEntryFile(path);
    if (!entry) return {std::nullopt, "Cannot read a desktop entry at " + path + "."};
    if (entry->type != "Application") return {std::nullopt, "The desktop entry " + path + " is not an application."};
    if (entry->terminal) return {std::nullopt, "The app of " + path + " runs in a terminal, which cannot be driven."};
    auto arguments = launchArguments(*entry);
    if (!arguments) return {std::nullopt, "The desktop entry " + path + " has no command that can be started."};

    std::string error;
    std::optional<std::string> home;
    if (const char* value = std::getenv("HOME"); value && *value) home = std::string(value);
    auto child = ChildProcess::spawn(*arguments, home, error);
    if (!child) return {std::nullopt, "Cannot start " + (*arguments)[0] + ": " + error + "."};

    // Running means the app shows a window or registers for accessibility. An app that hands
    // over to an instance already running ends at once: then that instance is the app.
    auto deadline = std::chrono::steady_clock::now() + std::max(timeout, std::chrono::milliseconds(0));
    while (true) {
        if (auto status = child->exitStatus()) {
            // The running instance is recognised by the id of its desktop entry, as its process id
            // differs from the child's.
            for (const RunningApp& app : runningApplications()) {
                if (app.bundleIdentifier == entry->id) return {app.pid, ""};
            }
            // The wait status encodes either an exit code or a signal, and each macro is valid
            // only for its own kind, so WIFEXITED decides first.
            std::string how = WIFEXITED(*status) ? "with status " + std::to_string(WEXITSTATUS(*status))
                                                 : "by signal " + std::to_string(WTERMSIG(*status));
            std::string message = entry->name + " ended " + how + " before it showed a window.";
            // Most often because the app had no display to show it on.
            if (!displayProblem_.empty()) message += " " + displayProblem_;
            return {std::nullopt, message};
        }
        if (windows_().isConnected()) {
            for (const ClientWindow& window : windows_().clientWindows()) {
                // Only windows of the started process itself count; a window opened by one of its
                // children does not end the wait.
                if (window.pid == child->pid()) return {child->pid(), ""};
            }
        }
        auto registered = accessibilityRegistryProcessIDs(registryTimeout);
        if (std::find(registered.begin(), registered.end(), child->pid()) != registered.end()) return {child->pid(), ""};
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(launchPollInterval);
    }
    // Still starting when the wait is over: it runs, and shows itself later.
    return {child->pid(), ""};
}

// An exact id wins over one that differs only in case, wherever each stands in the list. The
// returned pointer leads into the caller's list and is valid only while that list exists.
const DesktopEntry* LinuxWorkspace::entryForIdentifier(const std::vector<DesktopEntry>& known,
                                                       const std::string& identifier) {
    for (const DesktopEntry& entry : known) {
        if (entry.id == identifier) return &entry;
    }
    std::string folded = asciiLowercased(identifier);
    for (const DesktopEntry& entry : known) {
        if (asciiLowercased(entry.id) == folded) return &entry;
    }
    return nullptr;
}

// Brings a running app forward, or starts it when it is not running. A running app gives true even
// if none of its windows could be raised.
bool LinuxWorkspace::openApplication(const std::string& bundleIdentifier) {
    std::string folded = asciiLowercased(bundleIdentifier);
    for (const RunningApp& app : runningApplications()) {
        if (app.bundleIdentifier && asciiLowercased(*app.bundleIdentifier) == folded) {
            // Hidden windows are shown first; activate then raises the windows back to front,
            // which settles the final order and focus.
            unhide(app.pid);
            activate(app.pid, true);
            return true;
        }
    }
    auto path = applicationPath(bundleIdentifier);
    if (!path) return false;
    return launchApplication(*path, openApplicationTimeout).pid.has_value();
}

std::optional<std::string> LinuxWorkspace::applicationPath(const std::string& bundleIdentifier) {
    auto known = entries();
    // The entry points into the local list, so the path is copied out before that list goes away.
    const DesktopEntry* entry = entryForIdentifier(known, bundleIdentifier);
    if (!entry || entry->type != "Application" || entry->hidden) return std::nullopt;
    return entry->path;
}

// Hands the URL to xdg-open, or to gio when that is not installed. It is passed as one separate
// argument, so no shell interprets its characters.
bool LinuxWorkspace::openURL(const std::string& url) {
    if (!isOpenableURL(url)) return false;
    std::vector<std::string> arguments;
    if (findExecutable("xdg-open")) {
        arguments = {"xdg-open", url};
    } else if (findExecutable("gio")) {
        arguments = {"gio", "open", url};
    } else {
        return false;
    }
    std::string error;
    auto child = ChildProcess::spawn(arguments, std::nullopt, error);
    if (!child) return false;
    auto status = child->waitForExit(openURLTimeout);
    // An opener still running after the wait has handed the URL on and waits for its app.
    if (!status) return true;
    // An opener that ended in time must have exited by itself with status 0; one ended by a signal
    // counts as a failure.
    return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::vector<InstalledApp> LinuxWorkspace::installedApplications() {
    std::vector<InstalledApp> apps;
    for (const DesktopEntry& entry : entries()) {
        if (!entry.isUserFacing()) continue;
        // TryExec names a program that must be installed for the entry to count.
        if (entry.tryExec && !findExecutable(*entry.tryExec)) continue;
        InstalledApp app;
        app.path = entry.path;
        app.bundleIdentifier = entry.id;
        app.name = entry.name;
        // An entry whose command cannot be found stays in the list, only without an executable
        // path.
        if (auto program = execProgram(entry)) app.executablePath = findExecutable(*program);
        app.windowClass = entry.startupWMClass;
        apps.push_back(std::move(app));
    }
    return apps;
}

std::vector<RecentAppUse> LinuxWorkspace::recentApplications() {
    std::string home = dataHome();
    if (home.empty()) return {};
    return recentAppUses(readRecentBookmarkUses(home + "/recently-used.xbel"), entries());
}

std::optional<RGBAImage> LinuxWorkspace::applicationIcon(const std::string& path, int pixelSize) {
    return desktopEntryIcon(path, pixelSize);
}

}  // namespace tactory
