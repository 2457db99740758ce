// The service, the catalogue, app resolution and the permission diagnostics over small simulated
// desktops, and the list-apps and doctor commands of the built executable over the same desktops.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AppDiscovery.h"
#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "ComputerUseToolDispatcher.h"
#include "PermissionDiagnostics.h"
#include "SimPlatform.h"

namespace fs = std::filesystem;

namespace tactory {
namespace {

// Returns seconds since the epoch for a local date and time. struct tm counts years from 1900 and
// months from 0, so December 2026 is stored as 126 and 11. The default hour of noon keeps the date
// well away from midnight.
double localTime(int year, int month, int day, int hour = 12) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    // A negative value lets mktime work out whether daylight saving applies on that date.
    fields.tm_isdst = -1;
    return static_cast<double>(std::mktime(&fields));
}

// Owns a temporary directory for the length of a scope and deletes it with its contents at the
// end. Files placed in it must be read before the object goes out of scope.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "tactory-service-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, which is why the pattern
        // is a mutable string. If it fails, path is empty.
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~ScratchDirectory() {
        std::error_code error;
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the destructor.
        fs::remove_all(path, error);
    }
    std::string path;
};

// A permission database holding one allowed accessibility row for `client`.
std::string writeAllowingDatabase(const std::string& directory, const std::string& client) {
    auto path = directory + "/TCC.db";
    sqlite3* database = nullptr;
    // Opening a path that does not exist yet creates the database file.
    sqlite3_open(path.c_str(), &database);
    sqlite3_exec(database,
                 "CREATE TABLE access (service TEXT, client TEXT, client_type INTEGER, auth_value INTEGER, "
                 "last_modified INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "INSERT INTO access VALUES ('kTCCServiceAccessibility', ?, 0, 2, 1)", -1, &statement,
                       nullptr);
    // The client is bound as a parameter, so its text needs no SQL quoting. SQLITE_TRANSIENT makes
    // SQLite take its own copy, and -1 means the text runs to its terminating null.
    sqlite3_bind_text(statement, 1, client.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(statement);
    // The statement has to be finalized before the close, because sqlite3_close refuses to close a
    // connection that still has open statements.
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return path;
}

// Notes is frontmost with one window; Clock is an accessory app; Writer is installed and starts
// when launched; the usage records name Notes, Writer, a background helper and an old app.
std::string desktopJSON(bool accessibility = true, const std::string& systemDatabase = "") {
    std::ostringstream json;
    // The default of six significant digits would round a time near 1.8 billion seconds to the
    // nearest 10,000 seconds, more than two hours. 17 digits keep a double exact.
    json.precision(17);
    // The systemDatabase key is left out when no path is given. The clock starts at noon on
    // 2026-12-20, and the usage dates are set against it: Notes three hours earlier, Writer two
    // days, Helper one day and Old twenty days. The launches entry ties the installed Writer to
    // the app with pid 303, which is not running at first.
    json << R"({"displays": [{"id": 1, "frame": [0, 0, 1440, 900], "scale": 2, "primary": true}],
        "permissions": {"accessibility": )" << (accessibility ? "true" : "false")
         << R"(, "screenCapture": true)"
         << (systemDatabase.empty() ? "" : R"(, "systemDatabase": ")" + systemDatabase + "\"") << R"(},
        "clock": {"wallStart": )" << localTime(2026, 12, 20) << R"(},
        "frontmost": 101,
        "apps": [
          {"pid": 101, "name": "Notes", "bundleIdentifier": "com.example.notes", "bundlePath": "/Applications/Notes.app",
           "active": true,
           "windows": [{"id": "main", "number": 11, "title": "Shopping", "frame": [100, 100, 400, 300],
             "children": [{"id": "save", "role": "AXButton", "title": "Save", "frame": [400, 350, 80, 30],
                           "actions": ["AXPress"]}]}]},
          {"pid": 202, "name": "Clock", "bundleIdentifier": "com.example.clock", "activationPolicy": "accessory",
           "windows": [{"number": 21, "title": "Clock", "frame": [600, 100, 200, 200]}]},
          {"pid": 303, "name": "Writer", "bundleIdentifier": "com.example.writer", "running": false,
           "bundlePath": "/Applications/Writer.app",
           "windows": [{"number": 31, "title": "Untitled", "frame": [50, 50, 300, 200]}]}
        ],
        "installed": [
          {"path": "/Applications/Notes.app", "bundleIdentifier": "com.example.notes", "name": "Notes"},
          {"path": "/Applications/Writer.app", "bundleIdentifier": "com.example.writer", "name": "Writer",
           "launches": 303}
        ],
        "recent": [
          {"path": "/Applications/Notes.app", "bundleIdentifier": "com.example.notes", "name": "Notes",
           "lastUsed": )" << localTime(2026, 12, 20, 9) << R"(, "useCount": 12},
          {"path": "/Applications/Writer.app", "bundleIdentifier": "com.example.writer", "name": "Writer",
           "lastUsed": )" << localTime(2026, 12, 18) << R"(, "useCount": 3},
          {"path": "/Applications/Helper.app", "bundleIdentifier": "com.example.helper", "name": "Helper",
           "lastUsed": )" << localTime(2026, 12, 19) << R"(, "agentApp": true},
          {"path": "/Applications/Old.app", "bundleIdentifier": "com.example.old", "name": "Old",
           "lastUsed": )" << localTime(2026, 11, 30) << R"(}
        ]})";
    return json.str();
}

// Helper and Old are missing although the usage records name them, and so is Clock although it is
// running. Writer is listed without "running" because it has not been launched.
const char* const expectedCatalogue =
    "Notes \u2014 com.example.notes [frontmost, running, last-used=2026-12-20, uses=12]\n"
    "Writer \u2014 com.example.writer [last-used=2026-12-18, uses=3]";

// install must come before a service is built, since the tests construct the service from *sim.
// The platform is a fixture member, so it outlives the services that are local to a test.
class ServiceSimDesktop : public ::testing::Test {
protected:
    void install(const std::string& json) { sim = makeSimPlatformFromText(json); }
    std::unique_ptr<SimPlatform> sim;
};

TEST_F(ServiceSimDesktop, ListAppsAndAppStateThroughTheTools) {
    install(desktopJSON());
    ComputerUseService service(*sim);
    ComputerUseToolDispatcher dispatcher(service);
    EXPECT_EQ(dispatcher.callTool("list_apps", nlohmann::json::object()).primaryText(), expectedCatalogue);

    // The app is asked for by its name in lower case, yet the answer and the stored snapshot go by
    // its bundle identifier.
    auto state = dispatcher.callTool("get_app_state", {{"app", "notes"}});
    ASSERT_EQ(state.content.size(), 2u);
    auto text = state.content[0].dictionary["text"].get<std::string>();
    // rfind with position 0 can match just at the start, so this checks that the text begins with
    // the App line.
    EXPECT_EQ(text.rfind("App=com.example.notes (pid 101)\n", 0), 0u) << text;
    EXPECT_NE(text.find("Save"), std::string::npos) << text;
    EXPECT_EQ(state.content[1].dictionary["mimeType"], "image/png");

    auto stored = service.storedSnapshot("com.example.notes");
    ASSERT_NE(stored, nullptr);
    // The lookup ignores case and returns the very snapshot stored by the call above, since the
    // pointers are compared.
    EXPECT_EQ(service.currentSnapshot("COM.EXAMPLE.NOTES"), stored);
    EXPECT_EQ(stored->windowBounds, (Rect{{100, 100}, {400, 300}}));
}

// Asking for the state of an app that is not running launches it first, then captures its window
// under the pid it was given. The snapshot can also be looked up by the app's name in lower case.
TEST_F(ServiceSimDesktop, AnInstalledAppIsLaunchedAndCaptured) {
    install(desktopJSON());
    ComputerUseService service(*sim);
    auto state = service.getAppState({"Writer", SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
    EXPECT_EQ(state.primaryText()->rfind("App=com.example.writer (pid 303)\n", 0), 0u);
    bool launched = false;
    // The launch may be surrounded by other events, so one match anywhere in the list is enough.
    for (const auto& event : sim->events()) launched |= event.value("kind", "") == "launch";
    EXPECT_TRUE(launched);
    EXPECT_NE(service.storedSnapshot("writer"), nullptr);
}

TEST_F(ServiceSimDesktop, ResolutionErrorsReachTheToolResult) {
    install(desktopJSON());
    ComputerUseService service(*sim);
    ComputerUseToolDispatcher dispatcher(service);
    struct Case {
        const char* app;
        const char* text;
    };
    // Neither app is on this desktop, yet the second is refused as not allowed rather than as not
    // found. The messages repeat the name as it was typed.
    const Case cases[] = {
        {"Nothing", "appNotFound(\"Nothing\")"},
        {"COM.LASTPASS.LASTPASS", "Computer Use is not allowed to use the app 'COM.LASTPASS.LASTPASS' for safety reasons."},
    };
    for (const auto& testCase : cases) {
        // callToolAsResult turns the error into a result with isError set, so the caller gets the
        // message as text instead of an exception.
        auto result = dispatcher.callToolAsResult("get_app_state", {{"app", testCase.app}});
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.primaryText(), testCase.text);
    }
    EXPECT_EQ(service.storedSnapshot("nothing"), nullptr);
}

// In both cases the platform reports accessibility as missing. An allowing row for the product's
// bundle identifier is enough to turn the summary to granted, while screen recording is granted by
// the platform in both.
TEST_F(ServiceSimDesktop, DoctorSummaryWidensThePlatformAnswerByTheDatabase) {
    // Declared before the cases because one of them holds the path of a database inside it, which
    // is read in the loop.
    ScratchDirectory scratch;
    struct Case {
        const char* name;
        bool accessibility;
        std::string database;
        const char* summary;
    };
    const Case cases[] = {
        {"the platform's answer alone", false, "", "Permissions: accessibility=missing, screenRecording=granted"},
        {"an allowed row for the product", false, writeAllowingDatabase(scratch.path, "com.brenwick.tactory"),
         "Permissions: accessibility=granted, screenRecording=granted"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        install(desktopJSON(testCase.accessibility, testCase.database));
        EXPECT_EQ(PermissionDiagnostics::current(*sim).summary(), testCase.summary);
    }
}

// Runs the built executable with the desktop file and returns its standard output.
std::string runTactory(const std::string& desktopFile, const std::string& command, int* status) {
    ScratchDirectory scratch;
    auto output = scratch.path + "/out";
    // The desktop file reaches the child through its environment. The paths are in single quotes,
    // so spaces in them are harmless, while the command is left open to the shell and may hold
    // several words. Errors go to the same file, so an unexpected message also breaks an exact
    // comparison.
    std::string line = "env TACTORY_SIM_DESKTOP='" + desktopFile + "' TACTORY_DISABLE_APP_AGENT_PROXY=1 '" +
                       std::string(TACTORY_BINARY) + "' " + command + " > '" + output + "' 2>&1";
    *status = std::system(line.c_str());
    // std::system returns after the child has ended, so the output is complete here. It is copied
    // into a string before the scratch directory is deleted on return.
    std::ifstream file(output);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

TEST(ServiceCommands, ListAppsAndDoctorPrintFromTheSimulatedDesktop) {
    ScratchDirectory scratch;
    auto desktopFile = scratch.path + "/desktop.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the executable opens the file.
    std::ofstream(desktopFile) << desktopJSON();
    int status = -1;
    // The command must print the same catalogue as the list_apps tool, followed by one newline.
    EXPECT_EQ(runTactory(desktopFile, "list-apps", &status), std::string(expectedCatalogue) + "\n");
    EXPECT_EQ(status, 0);
    // This desktop grants both permissions itself and names no database, so the summary rests on
    // the platform's answer.
    EXPECT_EQ(runTactory(desktopFile, "doctor", &status), "Permissions: accessibility=granted, screenRecording=granted\n");
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tactory
