/*
 * Checks that loading desktop entries through an on-disk index gives the same answers as parsing
 * the files, and that an outdated or damaged index is not believed. The tests that load entries
 * build a folder tree of their own, load once so that the index gets written, then alter the index
 * text or the desktop files and load again. Plain parsing, which is given no index path, supplies
 * the expected result. The last test covers where the index lives and changes environment
 * variables of the whole process, so it puts them back at its end.
 */
#include "DesktopEntryIndex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <tuple>
#include <fstream>
#include <sstream>

using namespace tactory;

namespace {

namespace fs = std::filesystem;

struct Folders {
    // The process id keeps test processes that run side by side apart. Members are initialised in
    // the order they are declared, so root has to stay above the two paths built from it.
    fs::path root = fs::temp_directory_path() / ("tactory-entry-index-" + std::to_string(getpid()));
    fs::path applications = root / "applications";
    fs::path index = root / "cache/tactory/desktop-entries";

    Folders() {
        fs::remove_all(root);
        // The index's own folder is left out here, so the first load has to create cache/tactory
        // itself.
        fs::create_directories(applications / "vendor");
        write("calc.desktop", "Calculator", "Exec=calc %U\nTerminal=true\nIcon=calc\n");
        write("vendor/tool.desktop", "Tool", "Exec=tool\nNoDisplay=true\nGenericName=Thing\n");
    }
    ~Folders() { fs::remove_all(root); }

    // `more` holds raw key lines, each with its own newline. An existing file is overwritten, and
    // the temporary stream closes at the end of the statement, so a load right after it sees the
    // full text.
    void write(const std::string& file, const std::string& name, const std::string& more) const {
        std::ofstream(applications / file) << "[Desktop Entry]\nType=Application\nName=" << name << "\n" << more;
    }
    std::vector<DesktopEntry> load() const { return loadDesktopEntriesIndexed({applications.string()}, index.string()); }
    std::vector<DesktopEntry> parsed() const { return loadDesktopEntries({applications.string()}); }
    std::string indexText() const {
        std::ostringstream text;
        text << std::ifstream(index).rdbuf();
        return text.str();
    }
};

std::vector<std::string> names(const std::vector<DesktopEntry>& entries) {
    std::vector<std::string> found;
    for (const auto& entry : entries) found.push_back(entry.id + "=" + entry.name);
    return found;
}

// Order counts as well as content. The key is a tuple of references, so it must not outlive the
// entries it was made from.
bool sameEntries(const std::vector<DesktopEntry>& a, const std::vector<DesktopEntry>& b) {
    auto key = [](const DesktopEntry& e) {
        return std::tie(e.id, e.path, e.type, e.name, e.genericName, e.exec, e.tryExec, e.startupWMClass, e.icon,
                        e.noDisplay, e.hidden, e.terminal);
    };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (key(a[i]) != key(b[i])) return false;
    }
    return true;
}

}  // namespace

TEST(DesktopEntryIndex, IsWrittenPrivatelyAndAnswersAsTheFilesDo) {
    Folders folders;
    auto first = folders.load();
    EXPECT_TRUE(sameEntries(first, folders.parsed()));
    struct stat info;
    ASSERT_EQ(stat(folders.index.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No file of the temporary name is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folders.index.parent_path()), fs::directory_iterator()), 1);

    // The second load reads the index: what it answers is what the index says.
    std::string text = folders.indexText();
    // Fields are stored as length, colon, bytes: "Calculator" has 10 bytes. The replacement keeps
    // that length, so the index stays well formed and the odd name can have come from nowhere but
    // the index.
    auto at = text.find("10:Calculator");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 13, "10:Calcul8tor");
    std::ofstream(folders.index, std::ios::trunc) << text;
    EXPECT_EQ(names(folders.load()), (std::vector<std::string>{"calc=Calcul8tor", "vendor-tool=Tool"}));
}

TEST(DesktopEntryIndex, ChangedFoldersAreReadAgain) {
    const std::vector<std::pair<const char*, std::function<void(const Folders&)>>> changes = {
        {"an entry added to a subfolder", [](const Folders& f) { f.write("vendor/new.desktop", "New", "Exec=new\n"); }},
        {"an entry removed", [](const Folders& f) { fs::remove(f.applications / "calc.desktop"); }},
        {"an entry edited in place", [](const Folders& f) {
             // Appending to a file leaves its folder's modification time as it was, so this change
             // shows in the file's own data and not in the folder's.
             std::ofstream(f.applications / "calc.desktop", std::ios::app) << "Comment=longer now\n";
             std::ofstream(f.applications / "calc.desktop", std::ios::app) << "Name[xx]=Other\n";
         }},
    };
    for (const auto& [what, change] : changes) {
        // A fresh tree for each case, so that the change meets an index written from the unaltered
        // files.
        Folders folders;
        folders.load();
        change(folders);
        // An edit within the clock's resolution keeps the times: the size still differs.
        EXPECT_TRUE(sameEntries(folders.load(), folders.parsed())) << what;
    }
}

TEST(DesktopEntryIndex, BadIndexesCountAsAbsent) {
    Folders folders;
    auto expected = folders.parsed();
    folders.load();
    std::string good = folders.indexText();
    ASSERT_FALSE(good.empty());
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"empty", ""},
        {"another header", "tactory desktop-entry index 9\n" + good.substr(good.find('\n') + 1)},
        {"cut short", good.substr(0, good.size() - 5)},
        {"trailing bytes", good + "x"},
        {"a length past the end", good.substr(0, good.find(':') - 1) + "99999999999999999999:"},
        {"garbage", std::string(4096, '\xff')},
    };
    for (const auto& [what, text] : bad) {
        std::ofstream(folders.index, std::ios::trunc | std::ios::binary) << text;
        EXPECT_TRUE(sameEntries(folders.load(), expected)) << what;
        // The bad index was replaced by a good one.
        EXPECT_EQ(folders.indexText(), good) << what;
    }
    // A key that does not match, and a count no text of that size could hold.
    std::string key = "k";
    std::string encoded = encodeDesktopEntryIndex(key, expected);
    EXPECT_TRUE(decodeDesktopEntryIndex(encoded, key));
    EXPECT_FALSE(decodeDesktopEntryIndex(encoded, "other"));
    EXPECT_FALSE(decodeDesktopEntryIndex("tactory desktop-entry index 1\n1:k19:18446744073709551615", key));
    // The one-byte key matches and the three-byte field gives a count of 100, but no text follows
    // that could hold even one entry.
    EXPECT_FALSE(decodeDesktopEntryIndex("tactory desktop-entry index 1\n1:k3:100", key));

    // An index in a place that is not a regular file is passed by.
    fs::remove(folders.index);
    // A directory at this path has no text to read, so the answer has to come from the desktop
    // files.
    fs::create_directory(folders.index);
    EXPECT_TRUE(sameEntries(folders.load(), expected));
}

TEST(DesktopEntryIndex, LivesInTheUsersCacheDirectory) {
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    const char* oldHome = std::getenv("HOME");
    // The values are copied because setenv may invalidate what getenv returned; from here on the
    // old pointers serve just to tell set from unset. A variable that was unset at the start stays
    // unset after the test.
    std::string savedCache = oldCache ? oldCache : "", savedHome = oldHome ? oldHome : "";
    setenv("XDG_CACHE_HOME", "/c", 1);
    EXPECT_EQ(desktopEntryIndexPath(), "/c/tactory/desktop-entries");
    // A relative XDG_CACHE_HOME is passed over and the path falls back to .cache under HOME. With
    // neither variable set there is no path at all.
    setenv("XDG_CACHE_HOME", "relative", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(desktopEntryIndexPath(), "/home/u/.cache/tactory/desktop-entries");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    EXPECT_EQ(desktopEntryIndexPath(), std::nullopt);
    if (oldCache) setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}
