#pragma once

// Desktop entries (the .desktop files of the XDG application folders): parsing, the command line
// of an entry without a shell, and matching running processes and windows to their entry.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tactory {

struct DesktopEntry {
    std::string id;    // the desktop-file id without ".desktop" ("org.gnome.Calculator")
    std::string path;  // the file
    std::string type;  // "Application", "Link", ...
    std::string name;  // Name, localized for the current locale when the entry has it
    std::optional<std::string> genericName;
    std::string exec;  // the Exec value, unquoted at the key-file level
    std::optional<std::string> tryExec;
    std::optional<std::string> startupWMClass;
    std::optional<std::string> icon;
    bool noDisplay = false;
    bool hidden = false;
    bool terminal = false;

    // Shown in menus: an application that is neither hidden nor NoDisplay.
    bool isUserFacing() const { return type == "Application" && !hidden && !noDisplay; }
};

// Parses the text of a desktop file. Absent when it has no [Desktop Entry] group. `locales` are the
// locale names to prefer for localized keys, most specific first ("de_DE", "de").
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, const std::string& id, const std::string& path,
                                              const std::vector<std::string>& locales = {});

// The locale names of LC_ALL, LC_MESSAGES or LANG, most specific first.
std::vector<std::string> currentMessageLocales();

// Splits an Exec value into arguments by the desktop-entry quoting rules. Absent when the quoting
// is broken (an unclosed quote, a reserved character outside quotes).
std::optional<std::vector<std::string>> splitExecArguments(std::string_view exec);

// The arguments to start the entry with no files: field codes dropped ("%f", "%U", ...), "%%" as
// "%", "%c" as the name, "%k" as the file, "%i" as "--icon" and the icon. Absent when the Exec
// value is empty or cannot be split.
std::optional<std::vector<std::string>> launchArguments(const DesktopEntry& entry);

// The program an Exec line starts: the first argument, past a leading "env" and its assignments.
std::optional<std::string> execProgram(const DesktopEntry& entry);

// What is known about a running app to find its desktop entry.
struct AppFingerprint {
    std::optional<std::string> gtkApplicationID;
    std::optional<std::string> wmClassInstance;
    std::optional<std::string> wmClassName;
    std::optional<std::string> executablePath;  // /proc/<pid>/exe
    std::optional<std::string> commandName;     // argv[0] of /proc/<pid>/cmdline
};

// The entry of `entries` that describes the app: the GTK application id equal to an entry's id;
// WM_CLASS equal to an entry's StartupWMClass; WM_CLASS equal to an entry's id (ignoring case,
// also its last dotted component); the executable's file name equal to the Exec program's.
// Earlier entries win ties. Absent when none matches.
const DesktopEntry* matchDesktopEntry(const std::vector<DesktopEntry>& entries, const AppFingerprint& app);

// The application folders in order of precedence: $XDG_DATA_HOME/applications, then each
// $XDG_DATA_DIRS/applications.
std::vector<std::string> applicationDirectories();

// Every desktop entry of the application folders (the first of each id wins), in folder order.
std::vector<DesktopEntry> loadDesktopEntries(const std::vector<std::string>& directories);

// The desktop files of the application folders, listed without being read: each id (the first of
// each wins) with its file, in folder order, and a stamp that changes when an entry is added,
// removed, replaced or edited (every folder's and file's times and size, the count of files).
struct DesktopEntryFiles {
    std::vector<std::pair<std::string, std::string>> files;
    std::string stamp;
};
DesktopEntryFiles listDesktopEntryFiles(const std::vector<std::string>& directories);
// Reads and parses the listed files; those that are no desktop entry are left out.
std::vector<DesktopEntry> readDesktopEntryFiles(const DesktopEntryFiles& listed, const std::vector<std::string>& locales);

// Reads one desktop file; its id is its file name without ".desktop".
std::optional<DesktopEntry> loadDesktopEntryFile(const std::string& path);

}  // namespace tactory
