/*
 * Finds desktop files, parses them, and uses the entries to recognize a running app or to build
 * the arguments that start one. applicationDirectories gives the folders in order of precedence,
 * listDesktopEntryFiles turns them into ids, paths and a stamp, and readDesktopEntryFiles parses
 * what was listed; loadDesktopEntries runs the last two in a row. matchDesktopEntry and
 * launchArguments then work on parsed entries alone. Nothing is kept between calls: the
 * environment and the folders are read anew each time.
 */
#include "DesktopEntries.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <unordered_set>

#include "OutsideFile.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

// The largest desktop file read; real ones are a few kilobytes.
constexpr size_t largestDesktopFile = 1 << 20;

// A trailing \r goes too, so a file with CRLF line ends parses like any other.
std::string_view trimmedSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The key-file escapes of string values: \s \n \t \r \\ (other backslashes are kept as they are,
// so the Exec quoting below still sees them).
std::string unescapedValue(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[i + 1]) {
        case 's': text += ' '; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case '\\': text += '\\'; break;
        // Both characters stay, so `\"` reaches splitExecArguments whole. A literal backslash
        // inside Exec quotes is thus written as four: this step leaves two, and the splitting
        // leaves one.
        default: text += value[i]; text += value[i + 1]; break;
        }
        ++i;
    }
    return text;
}

// The comparison is exact: `True`, `yes` or an absent key read as false.
bool booleanValue(const std::string& value) { return value == "true" || value == "1"; }

// A path without a slash is returned whole; one that ends in a slash gives an empty name.
std::string baseName(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// Collects the group's keys into a map first and picks the fields from it afterwards, so the order
// of keys in the file does not matter. Only a text without a [Desktop Entry] group is refused;
// missing keys leave empty or absent fields, so callers must expect an entry without a name or
// Exec.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, const std::string& id, const std::string& path,
                                              const std::vector<std::string>& locales) {
    std::map<std::string, std::string> values;  // the keys of [Desktop Entry], locale suffix kept
    bool inEntryGroup = false;
    bool sawEntryGroup = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is taken whole, and the emptied text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = trimmedSpaces(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other header, such as `[Desktop Action new]`, ends the group, so the Name and
            // Exec of an action do not mix with those of the entry.
            inEntryGroup = line == "[Desktop Entry]";
            // Only the first [Desktop Entry] group counts; a repeated one is ignored.
            if (inEntryGroup && sawEntryGroup) inEntryGroup = false;
            else if (inEntryGroup) sawEntryGroup = true;
            continue;
        }
        if (!inEntryGroup) continue;
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string key(trimmedSpaces(line.substr(0, equals)));
        if (key.empty()) continue;
        // emplace keeps the first of two equal keys. Trimming comes before unescaping, so a space
        // written as `\s` at either end of the value survives.
        values.emplace(key, unescapedValue(trimmedSpaces(line.substr(equals + 1))));
    }
    if (!sawEntryGroup) return std::nullopt;

    auto plain = [&values](const std::string& key) -> std::optional<std::string> {
        auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
    // With the locales de_DE and de, Name is looked up as `Name[de_DE]`, `Name[de]` and then
    // `Name`.
    auto localized = [&](const std::string& key) -> std::optional<std::string> {
        for (const std::string& locale : locales) {
            if (auto value = plain(key + "[" + locale + "]")) return value;
        }
        return plain(key);
    };

    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    entry.type = plain("Type").value_or("");
    entry.name = localized("Name").value_or("");
    entry.genericName = localized("GenericName");
    entry.exec = plain("Exec").value_or("");
    entry.tryExec = plain("TryExec");
    entry.startupWMClass = plain("StartupWMClass");
    entry.icon = plain("Icon");
    entry.noDisplay = booleanValue(plain("NoDisplay").value_or(""));
    entry.hidden = booleanValue(plain("Hidden").value_or(""));
    entry.terminal = booleanValue(plain("Terminal").value_or(""));
    return entry;
}

// The first variable that is set and not empty decides, in the precedence POSIX gives them. The
// result goes from most to least specific: `sr_RS.UTF-8@latin` gives sr_RS@latin, sr_RS, sr@latin,
// sr.
std::vector<std::string> currentMessageLocales() {
    std::string value;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* text = std::getenv(name); text && *text) {
            value = text;
            break;
        }
    }
    // These locales mean untranslated text; with an empty list parseDesktopEntry takes the keys
    // without a suffix.
    if (value.empty() || value == "C" || value == "POSIX" || value.rfind("C.", 0) == 0) return {};
    std::string modifier;
    // The modifier follows the encoding, so it is taken off first; cutting at the dot would lose
    // it.
    if (size_t at = value.find('@'); at != std::string::npos) {
        modifier = value.substr(at);
        value.erase(at);
    }
    if (size_t dot = value.find('.'); dot != std::string::npos) value.erase(dot);
    std::string language = value.substr(0, value.find('_'));
    std::vector<std::string> locales;
    auto add = [&locales](const std::string& locale) {
        // For a plain `de` the value and the language are the same, and it is listed once.
        if (!locale.empty() && std::find(locales.begin(), locales.end(), locale) == locales.end()) {
            locales.push_back(locale);
        }
    };
    if (!modifier.empty()) add(value + modifier);
    add(value);
    if (!modifier.empty()) add(language + modifier);
    add(language);
    return locales;
}

// Splits by the Exec key's own quoting, without a shell: no variables or patterns are expanded.
// `sh -c "echo \$HOME" ""` gives four arguments: sh, -c, echo $HOME and an empty one. An unclosed
// quote makes the whole value absent, while an empty value gives an empty list.
std::optional<std::vector<std::string>> splitExecArguments(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                // Inside quotes a backslash escapes only the quote, backtick, dollar and
                // backslash; before anything else it is an ordinary character.
                current += exec[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument) arguments.push_back(std::move(current));
            // A moved-from string has no specified contents, so it is cleared before the next
            // argument.
            current.clear();
            inArgument = false;
            continue;
        }
        // Set before the quote is looked at, so that `""` counts as an argument although it adds
        // no characters.
        inArgument = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '\\' && i + 1 < exec.size()) {
            current += exec[++i];
        } else {
            current += c;
        }
    }
    if (quoted) return std::nullopt;
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

// Field codes are expanded after splitting, so a name with spaces stays one argument: with the
// name Text Editor, `app --title %c %U` becomes app, --title and Text Editor. Absent when Exec
// cannot be split or leaves no program to run.
std::optional<std::vector<std::string>> launchArguments(const DesktopEntry& entry) {
    auto split = splitExecArguments(entry.exec);
    if (!split || split->empty()) return std::nullopt;
    std::vector<std::string> arguments;
    for (const std::string& argument : *split) {
        // This code becomes two arguments, so it works only standing alone; within a longer
        // argument it falls to the default case below and vanishes.
        if (argument == "%i") {
            if (entry.icon && !entry.icon->empty()) {
                arguments.push_back("--icon");
                arguments.push_back(*entry.icon);
            }
            continue;
        }
        std::string expanded;
        // Tells an argument emptied by its codes from one written as `""`, which is kept.
        bool hadCode = false;
        for (size_t i = 0; i < argument.size(); ++i) {
            // A lone % at the end has no code after it and is kept.
            if (argument[i] != '%' || i + 1 == argument.size()) {
                expanded += argument[i];
                continue;
            }
            char code = argument[++i];
            hadCode = true;
            switch (code) {
            case '%': expanded += '%'; break;
            case 'c': expanded += entry.name; break;
            case 'k': expanded += entry.path; break;
            default: break;  // files and URLs (none are passed) and the deprecated codes expand to nothing
            }
        }
        // An argument that was nothing but field codes for files disappears with them.
        if (hadCode && expanded.empty()) continue;
        arguments.push_back(std::move(expanded));
    }
    // The first argument is the program, so an empty one leaves nothing to start.
    if (arguments.empty() || arguments.front().empty()) return std::nullopt;
    return arguments;
}

// The program an entry really runs, looking past a leading env with its options and assignments:
// `env -u LANG FOO=1 /usr/bin/app %U` gives /usr/bin/app. Field codes are not expanded here.
std::optional<std::string> execProgram(const DesktopEntry& entry) {
    auto arguments = splitExecArguments(entry.exec);
    if (!arguments) return std::nullopt;
    size_t index = 0;
    if (index < arguments->size() && baseName((*arguments)[index]) == "env") {
        ++index;
        while (index < arguments->size()) {
            const std::string& argument = (*arguments)[index];
            if (argument == "-u" || argument == "--unset" || argument == "-C" || argument == "--chdir") {
                // When the value is missing this steps past the end, which the loop condition and
                // the check after it allow for.
                index += 2;  // an option with a value of its own
            } else if (argument.find('=') != std::string::npos || argument.rfind('-', 0) == 0) {
                ++index;
            } else {
                break;
            }
        }
    }
    if (index >= arguments->size() || (*arguments)[index].empty()) return std::nullopt;
    return (*arguments)[index];
}

// Tries the rules from the strongest evidence to the weakest, each over all entries before the
// next, so a weak match early in the list cannot beat a strong one further on. Within a rule the
// order of `entries` decides. The result points into `entries` and is valid only while that vector
// is left unchanged; null when nothing matches.
const DesktopEntry* matchDesktopEntry(const std::vector<DesktopEntry>& entries, const AppFingerprint& app) {
    auto same = [](const std::string& a, const std::string& b) { return asciiLowercased(a) == asciiLowercased(b); };
    auto lastComponent = [](const std::string& id) {
        size_t dot = id.rfind('.');
        return dot == std::string::npos ? id : id.substr(dot + 1);
    };
    auto applications = [&entries](auto&& predicate) -> const DesktopEntry* {
        for (const DesktopEntry& entry : entries) {
            // Only `hidden` rules an entry out; one marked NoDisplay can still be matched to a
            // running app.
            if (entry.type == "Application" && !entry.hidden && predicate(entry)) return &entry;
        }
        return nullptr;
    };

    if (app.gtkApplicationID && !app.gtkApplicationID->empty()) {
        // The application id must match exactly; the window class rules below ignore ASCII case.
        if (auto* entry = applications([&](const DesktopEntry& e) { return e.id == *app.gtkApplicationID; })) return entry;
    }
    std::vector<std::string> classes;
    // The class name goes before the instance name, so it wins when both would match under the
    // same rule.
    for (const auto& name : {app.wmClassName, app.wmClassInstance}) {
        if (name && !name->empty()) classes.push_back(*name);
    }
    for (const std::string& wmClass : classes) {
        if (auto* entry = applications([&](const DesktopEntry& e) {
                return e.startupWMClass && same(*e.startupWMClass, wmClass);
            })) {
            return entry;
        }
    }
    for (const std::string& wmClass : classes) {
        if (auto* entry = applications([&](const DesktopEntry& e) { return same(e.id, wmClass); })) return entry;
    }
    for (const std::string& wmClass : classes) {
        if (auto* entry = applications([&](const DesktopEntry& e) {
                // Lets an id such as org.gnome.Nautilus match the class nautilus. Ids without a
                // dot were already compared whole by the rule above.
                return e.id.find('.') != std::string::npos && same(lastComponent(e.id), wmClass);
            })) {
            return entry;
        }
    }
    std::vector<std::string> programs;
    // Only the last path component is compared, since Exec often names a program without its
    // folder. The executable's name is tried before the command name.
    for (const auto& path : {app.executablePath, app.commandName}) {
        if (path && !path->empty()) programs.push_back(baseName(*path));
    }
    for (const std::string& program : programs) {
        if (auto* entry = applications([&](const DesktopEntry& e) {
                auto exec = execProgram(e);
                if (exec && baseName(*exec) == program) return true;
                // TryExec gives a second chance to an entry whose Exec starts some other program
                // first.
                return e.tryExec && baseName(*e.tryExec) == program;
            })) {
            return entry;
        }
    }
    return nullptr;
}

// The user's own folder comes first and the system folders follow in their listed order. The order
// matters: listDesktopEntryFiles lets an earlier folder hide the same id in a later one.
std::vector<std::string> applicationDirectories() {
    std::vector<std::string> directories;
    std::string dataHome;
    // A relative XDG_DATA_HOME is passed over, and the folder under HOME is used in its place.
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && *value == '/') {
        dataHome = value;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dataHome = std::string(home) + "/.local/share";
    }
    if (!dataHome.empty()) directories.push_back(dataHome + "/applications");
    std::string dataDirs = "/usr/local/share:/usr/share";
    if (const char* value = std::getenv("XDG_DATA_DIRS"); value && *value) dataDirs = value;
    std::stringstream stream(dataDirs);
    std::string directory;
    while (std::getline(stream, directory, ':')) {
        // Relative entries are not allowed in the list and would depend on the working directory.
        if (directory.empty() || directory.front() != '/') continue;
        while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
        // Trailing slashes are gone by now, so `/usr/share/` and `/usr/share` give the same text
        // and the folder is listed once.
        std::string applications = directory + "/applications";
        if (std::find(directories.begin(), directories.end(), applications) == directories.end()) {
            directories.push_back(applications);
        }
    }
    return directories;
}

namespace {

std::optional<DesktopEntry> readEntry(const std::filesystem::path& file, const std::string& id,
                                      const std::vector<std::string>& locales) {
    auto read = readOutsideFile(file.string(), largestDesktopFile);
    if (!read.contents) return std::nullopt;
    return parseDesktopEntry(*read.contents, id, file.string(), locales);
}

}  // namespace

// The id is the bare file name without its extension; unlike in a listing, the folders above it
// are not part of it.
std::optional<DesktopEntry> loadDesktopEntryFile(const std::string& path) {
    std::string name = baseName(path);
    // The length must exceed the 8 characters of the extension, so a file named just `.desktop`
    // keeps its name instead of getting an empty id.
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0) name.erase(name.size() - 8);
    return readEntry(path, name, currentMessageLocales());
}

namespace {

// A file's or folder's times and size as the stamp writes them.
void appendStatus(std::string& stamp, const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        // Something that cannot be looked at still leaves a mark, so the stamp changes when it
        // appears later.
        stamp += "-\n";
        return;
    }
    // The change time is there as well because a program can set the modification time back, as
    // unpacking an archive does.
    stamp += std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " " +
             std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec) + " " +
             std::to_string(info.st_size) + "\n";
}

}  // namespace

// Walks the folders without opening any desktop file. The stamp gathers the times and sizes of the
// folders and the listed files, so that two listings can be compared without parsing anything.
DesktopEntryFiles listDesktopEntryFiles(const std::vector<std::string>& directories) {
    DesktopEntryFiles listed;
    std::unordered_set<std::string> ids;
    for (const std::string& directory : directories) {
        std::error_code error;
        std::filesystem::path root(directory);
        // Written before the check that the folder exists, so a missing folder has its line in the
        // stamp too.
        listed.stamp += "folder " + directory + " ";
        appendStatus(listed.stamp, root);
        if (!std::filesystem::is_directory(root, error)) continue;
        std::vector<std::pair<std::string, std::filesystem::path>> files;
        auto options = std::filesystem::directory_options::skip_permission_denied;
        // Errors go into `error` instead of being thrown; one that stops the walk ends it for this
        // folder only, and the files found until then are still used. Links to folders are not
        // followed.
        for (auto it = std::filesystem::recursive_directory_iterator(root, options, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            // Depth 0 is the folder itself, so files up to four subfolders down are listed and
            // anything deeper is left out.
            if (it.depth() > 4) {
                it.disable_recursion_pending();
                continue;
            }
            const std::filesystem::path& file = it->path();
            if (file.extension() != ".desktop") {
                // A subfolder's times say when an entry was added to or taken from it.
                std::error_code kind;
                if (it->is_directory(kind)) {
                    listed.stamp += "folder " + file.string() + " ";
                    appendStatus(listed.stamp, file);
                }
                continue;
            }
            // Files in subfolders have ids with the folder names joined by "-". The walk names each
            // file under the root as given, so its place in the root is what follows the root's name.
            const std::string& full = file.native();
            // A root that already ends in a slash must not get a second one, or no file would
            // match the prefix.
            std::string prefix = root.native() + (root.native().back() == '/' ? "" : "/");
            if (full.compare(0, prefix.size(), prefix) != 0 || full.size() <= prefix.size() + 8) continue;
            std::string relative = full.substr(prefix.size());
            // Takes off `.desktop`: below /usr/share/applications, kde/okular.desktop gets the id
            // kde-okular.
            relative.erase(relative.size() - 8);
            std::replace(relative.begin(), relative.end(), '/', '-');
            files.emplace_back(relative, file);
        }
        // A directory walk has no set order. Sorting makes the order of entries repeatable, and
        // with it the choice among equal matches and between two files whose paths give the same
        // id.
        std::sort(files.begin(), files.end());
        for (const auto& [id, file] : files) {
            if (ids.count(id)) continue;
            ids.insert(id);  // an entry of an earlier folder hides one of the same id, even a broken one
            listed.stamp += "file " + file.string() + " ";
            appendStatus(listed.stamp, file);
            listed.files.emplace_back(id, file.string());
        }
    }
    listed.stamp += "entries " + std::to_string(listed.files.size()) + "\n";
    return listed;
}

// A file that can no longer be read, or that has no [Desktop Entry] group, is left out, so the
// result may be shorter than the listing. The rest keep the listing's order, which
// matchDesktopEntry relies on for precedence.
std::vector<DesktopEntry> readDesktopEntryFiles(const DesktopEntryFiles& listed, const std::vector<std::string>& locales) {
    std::vector<DesktopEntry> entries;
    for (const auto& [id, file] : listed.files) {
        if (auto entry = readEntry(file, id, locales)) entries.push_back(std::move(*entry));
    }
    return entries;
}

// The locales are worked out once and used for every file of the listing.
std::vector<DesktopEntry> loadDesktopEntries(const std::vector<std::string>& directories) {
    return readDesktopEntryFiles(listDesktopEntryFiles(directories), currentMessageLocales());
}

}  // namespace tactory
