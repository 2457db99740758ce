/*
 * These tests follow desktop entries from file text to a command that can be launched. They cover
 * splitting an Exec line and expanding its field codes, parsing the key-file text with its
 * localized names, matching a running application to its entry, and loading entries from the XDG
 * application folders. Most work on strings and entries built in memory; only the folder test
 * writes files, under a temporary directory. The tests that depend on environment variables change
 * them through a scoped object, so that later tests see the old values again.
 */
#include "DesktopEntries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tactory;

namespace {

using Arguments = std::vector<std::string>;

// The path is built from the id, which is what %k expands to in the launch tests. Fields not set
// here keep their defaults, and tests fill in the ones they need.
DesktopEntry entryWith(std::string id, std::string exec, std::string name = "App") {
    DesktopEntry entry;
    entry.id = std::move(id);
    entry.path = "/usr/share/applications/" + entry.id + ".desktop";
    entry.type = "Application";
    entry.name = std::move(name);
    entry.exec = std::move(exec);
    return entry;
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // A null value unsets the variable for the scope. The old value is copied first, since setenv
    // may invalidate the pointer from getenv.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = std::string(old);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // A variable that was not set before is removed again and not left empty, because unset and
    // empty can mean different things to the code that reads it.
    ~ScopedEnvironment() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(DesktopEntryExec, SplitsByTheQuotingRules) {
    struct Case {
        const char* exec;
        // No value means the line is malformed, as with an unclosed quote. An empty line is valid
        // and gives an empty list.
        std::optional<Arguments> arguments;
    };
    const Case cases[] = {
        {"galculator", Arguments{"galculator"}},
        {"  app   --one\t--two ", Arguments{"app", "--one", "--two"}},
        {"\"/opt/My App/bin/app\" --flag", Arguments{"/opt/My App/bin/app", "--flag"}},
        // Inside quotes a backslash escapes " ` $ and itself, and nothing else.
        {"app \"say \\\"hi\\\" \\$HOME \\\\ \\n\"", Arguments{"app", "say \"hi\" $HOME \\ \\n"}},
        {"app \"\"", Arguments{"app", ""}},
        {"app pre\"fix\"post", Arguments{"app", "prefixpost"}},
        // Shell syntax has no meaning: no shell ever sees the line.
        {"sh -c \"rm -rf ~; echo $x\"", Arguments{"sh", "-c", "rm -rf ~; echo $x"}},
        {"app; reboot", Arguments{"app;", "reboot"}},
        {"app \"unclosed", std::nullopt},
        {"", Arguments{}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitExecArguments(c.exec), c.arguments) << c.exec;
}

TEST(DesktopEntryExec, DropsFieldCodesForLaunchingWithoutFiles) {
    struct Case {
        const char* exec;
        std::optional<std::string> icon;
        std::optional<Arguments> arguments;
    };
    // An argument that is only a file code disappears, while a code inside a longer argument is
    // cut out of it, so --file=%f leaves --file=. %i becomes two arguments, --icon and the icon
    // name, or none when the entry has no icon. %% becomes a single percent sign.
    const Case cases[] = {
        {"gnome-calculator", std::nullopt, Arguments{"gnome-calculator"}},
        {"app %U", std::nullopt, Arguments{"app"}},
        {"app %f %F %u %d %D %n %N %v %m", std::nullopt, Arguments{"app"}},
        {"app --file=%f", std::nullopt, Arguments{"app", "--file="}},
        {"app 100%%", std::nullopt, Arguments{"app", "100%"}},
        {"app --name %c --entry %k", std::nullopt,
         Arguments{"app", "--name", "Galculator", "--entry", "/usr/share/applications/galculator.desktop"}},
        {"app %i", std::string("galculator"), Arguments{"app", "--icon", "galculator"}},
        {"app %i", std::nullopt, Arguments{"app"}},
        {"\"%f\"", std::nullopt, std::nullopt},  // nothing left to run
        {"", std::nullopt, std::nullopt},
        {"app \"open", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The name given here is what %c expands to, and the id leads to the path for %k.
        DesktopEntry entry = entryWith("galculator", c.exec, "Galculator");
        entry.icon = c.icon;
        EXPECT_EQ(launchArguments(entry), c.arguments) << c.exec;
    }
}

TEST(DesktopEntryExec, FindsTheProgramPastEnv) {
    // When the command is env, its variable assignments are skipped, and so is -u together with
    // its operand FOO. If nothing follows, as in "env A=1", or the line cannot be split, there is
    // no program.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"speedcrunch %f", "speedcrunch"},
        {"env GDK_BACKEND=x11 LANG=C /usr/bin/app --x", "/usr/bin/app"},
        {"/usr/bin/env -u FOO app", "app"},
        {"env A=1", std::nullopt},
        {"\"", std::nullopt},
    };
    for (const auto& [exec, program] : cases) EXPECT_EQ(execProgram(entryWith("x", exec)), program) << exec;
}

TEST(DesktopEntryParsing, ReadsTheEntryGroupWithEscapesAndLocales) {
    // Spaces around the equals sign are dropped, and \s in a value stands for a space. The action
    // group at the end repeats Exec and Name, which must not replace those of the main group.
    const char* text =
        "# comment\n"
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Calculator\n"
        "Name[de]=Rechner\n"
        "Name[de_AT]=Taschenrechner\n"
        "GenericName = Scientific\\sCalculator\n"
        "Exec=gnome-calculator \"a\\\\b\"\n"
        "StartupWMClass=gnome-calculator\n"
        "NoDisplay=true\n"
        "Terminal=false\n"
        "\n"
        "[Desktop Action ShortcutMode]\n"
        "Exec=gnome-calculator --mode=basic\n"
        "Name=Basic\n";
    // The locales are tried in order: the text has no Name[de_DE], so Name[de] supplies "Rechner".
    auto entry = parseDesktopEntry(text, "org.gnome.Calculator", "/x/org.gnome.Calculator.desktop", {"de_DE", "de"});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, "org.gnome.Calculator");
    EXPECT_EQ(entry->type, "Application");
    EXPECT_EQ(entry->name, "Rechner");
    EXPECT_EQ(entry->genericName.value_or(""), "Scientific Calculator");
    // The key-file level turns "\\\\" into one backslash; the Exec level then sees a lone one.
    EXPECT_EQ(entry->exec, "gnome-calculator \"a\\b\"");
    EXPECT_EQ(entry->startupWMClass.value_or(""), "gnome-calculator");
    EXPECT_TRUE(entry->noDisplay);
    // NoDisplay=true is enough to keep an otherwise complete application entry from being
    // user-facing.
    EXPECT_FALSE(entry->isUserFacing());
    EXPECT_EQ(parseDesktopEntry(text, "x", "/x", {})->name, "Calculator");
    // The order of the locale list decides, not the order of the lines: Name[de] comes first in
    // the text, yet de_AT wins.
    EXPECT_EQ(parseDesktopEntry(text, "x", "/x", {"de_AT", "de"})->name, "Taschenrechner");
}

TEST(DesktopEntryParsing, RefusesFilesWithoutAnEntryGroup) {
    EXPECT_FALSE(parseDesktopEntry("", "x", "/x"));
    // Keys that stand before any group header belong to no entry, and an action group alone does
    // not make one either.
    EXPECT_FALSE(parseDesktopEntry("Name=App\nExec=app\n", "x", "/x"));
    EXPECT_FALSE(parseDesktopEntry("[Desktop Action x]\nExec=app\n", "x", "/x"));
    // Windows line endings are stripped from the values. A line without an equals sign or with an
    // empty key is skipped, and the rest of the file is still read.
    auto entry = parseDesktopEntry("[Desktop Entry]\r\nName=App\r\nbroken line\r\n=novalue\r\nExec=app\r\n", "x", "/x");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "App");
    EXPECT_EQ(entry->exec, "app");
}

TEST(DesktopEntryLocales, ComeFromTheMessageLocaleMostSpecificFirst) {
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both must be unset for the values below
    // to have an effect.
    ScopedEnvironment all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
    // The encoding is dropped. A country and a modifier give four forms, each less specific than
    // the one before, and the C and POSIX locales give none, which leaves the unlocalized names.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"de_DE.UTF-8@euro", {"de_DE@euro", "de_DE", "de@euro", "de"}},
        {"fr_CA.UTF-8", {"fr_CA", "fr"}},
        {"sv", {"sv"}},
        {"C.UTF-8", {}},
        {"POSIX", {}},
    };
    for (const auto& [lang, locales] : cases) {
        ScopedEnvironment language("LANG", lang);
        EXPECT_EQ(currentMessageLocales(), locales) << lang;
    }
}

TEST(DesktopEntryMatching, NamesARunningAppByItsEntry) {
    std::vector<DesktopEntry> entries = {
        entryWith("org.gnome.Calculator", "gnome-calculator", "Calculator"),
        entryWith("galculator", "galculator", "Galculator"),
        entryWith("org.speedcrunch.SpeedCrunch", "speedcrunch %f", "SpeedCrunch"),
        entryWith("code", "/usr/share/code/code --unity-launch %F", "Code"),
        entryWith("firefox-esr", "/usr/lib/firefox-esr/firefox-esr %u", "Firefox"),
    };
    // This must run before the hidden entry is added, while back() is still the Firefox one.
    entries.back().startupWMClass = "Firefox-esr";
    DesktopEntry hidden = entryWith("ghost", "ghost");
    // The ghost case below agrees with this entry's id and its Exec program, so only this flag
    // keeps it from matching.
    hidden.hidden = true;
    entries.push_back(hidden);

    struct Case {
        const char* name;
        AppFingerprint app;
        const char* id;  // nullptr: no entry
    };
    // The fingerprints are filled by position: application id, the two WM_CLASS strings,
    // executable path, command name. For a script the executable is only the interpreter, such as
    // python3.11, so the command name has to find the entry.
    const Case cases[] = {
        {"GTK application id", {"org.gnome.Calculator", "gnome-calculator", "Gnome-calculator", "/usr/bin/x", {}},
         "org.gnome.Calculator"},
        {"StartupWMClass, ignoring case", {{}, "Navigator", "firefox-esr", {}, {}}, "firefox-esr"},
        {"WM_CLASS equal to the id", {{}, "galculator", "Galculator", {}, {}}, "galculator"},
        {"WM_CLASS equal to the last part of a dotted id", {{}, "speedcrunch", "SpeedCrunch", {}, {}},
         "org.speedcrunch.SpeedCrunch"},
        {"executable against Exec", {{}, {}, {}, "/usr/share/code/code", {}}, "code"},
        {"command name against Exec", {{}, {}, {}, "/usr/bin/python3.11", "gnome-calculator"}, "org.gnome.Calculator"},
        {"hidden entries never match", {{}, "ghost", "Ghost", "/usr/bin/ghost", {}}, nullptr},
        {"nothing known", {{}, {}, {}, {}, {}}, nullptr},
        {"unknown app", {"com.example.Other", "other", "Other", "/usr/bin/other", "other"}, nullptr},
    };
    for (const Case& c : cases) {
        const DesktopEntry* entry = matchDesktopEntry(entries, c.app);
        if (!c.id) {
            EXPECT_EQ(entry, nullptr) << c.name;
        } else {
            // This has to stop the test on a null pointer, because the next line dereferences it.
            ASSERT_NE(entry, nullptr) << c.name;
            EXPECT_EQ(entry->id, c.id) << c.name;
        }
    }
}

TEST(DesktopEntryFolders, EarlierFoldersWinAndSubfoldersJoinTheId) {
    auto root = std::filesystem::temp_directory_path() / ("tactory-entries-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "home/applications/vendor");
    std::filesystem::create_directories(root / "system/applications");
    auto write = [](const std::filesystem::path& path, const std::string& name) {
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=app\n";
    };
    // Both folders hold app.desktop, so the two files share the id "app" and compete for it.
    write(root / "home/applications/app.desktop", "Mine");
    write(root / "system/applications/app.desktop", "System");
    write(root / "system/applications/other.desktop", "Other");
    write(root / "home/applications/vendor/tool.desktop", "Tool");
    std::ofstream(root / "home/applications/readme.txt") << "not an entry";

    // The folders are given in order of precedence. The one that does not exist is passed over
    // without failing the load.
    auto entries = loadDesktopEntries({(root / "home/applications").string(), (root / "missing").string(),
                                       (root / "system/applications").string()});
    std::vector<std::pair<std::string, std::string>> found;
    for (const DesktopEntry& entry : entries) found.emplace_back(entry.id, entry.name);
    // Results keep the order of the folders. The file vendor/tool.desktop gets the id
    // "vendor-tool", the text file is ignored, and the system copy of "app" is gone because the
    // home folder had claimed that id.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"app", "Mine"}, {"vendor-tool", "Tool"}, {"other", "Other"}}));
    auto single = loadDesktopEntryFile((root / "system/applications/other.desktop").string());
    ASSERT_TRUE(single);
    EXPECT_EQ(single->id, "other");
    EXPECT_FALSE(loadDesktopEntryFile((root / "nothing.desktop").string()));
    std::filesystem::remove_all(root);
}

TEST(DesktopEntryFolders, FollowTheXDGVariables) {
    {
        // The list mixes in cases that must be dropped: a relative path, an empty element and a
        // second /one. The trailing slash of /two/ does not end up doubled in the result.
        ScopedEnvironment home("XDG_DATA_HOME", "/data/home"), dirs("XDG_DATA_DIRS", "/one:relative:/two/::/one");
        EXPECT_EQ(applicationDirectories(),
                  (std::vector<std::string>{"/data/home/applications", "/one/applications", "/two/applications"}));
    }
    {
        // With both variables unset, the user folder is derived from HOME and the system folders
        // fall back to /usr/local/share and then /usr/share.
        ScopedEnvironment home("XDG_DATA_HOME", nullptr), dirs("XDG_DATA_DIRS", nullptr), user("HOME", "/home/u");
        EXPECT_EQ(applicationDirectories(), (std::vector<std::string>{"/home/u/.local/share/applications",
                                                                      "/usr/local/share/applications",
                                                                      "/usr/share/applications"}));
    }
}
