// Reads a desktop file into a Desktop. Every refusal names the place in the file as a JSON pointer:
// "desktop.json: /apps/1/pid: duplicate process id 42". The format is described in docs/sim-desktop.md.

#include <cctype>
#include <cmath>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "JSONNesting.h"
#include "OutsideFile.h"
#include "AccessibilityVocabulary.h"
#include "TextUtilities.h"
#include "SimDesktop.h"

namespace tactory::sim {
namespace {

using JSON = nlohmann::ordered_json;

// Escapes in a single pass, so the '~' of an escape is not escaped again: "a/b~c" becomes
// "a~1b~0c".
std::string escapePointerToken(const std::string& token) {
    std::string escaped;
    for (char c : token) {
        if (c == '~') escaped += "~0";
        else if (c == '/') escaped += "~1";
        else escaped += c;
    }
    return escaped;
}

// The root pointer is the empty string, so child("", "apps") gives "/apps". Keys come from the
// file and may hold '/' or '~', hence the escaping.
std::string child(const std::string& pointer, const std::string& key) { return pointer + "/" + escapePointerToken(key); }
std::string child(const std::string& pointer, size_t index) { return pointer + "/" + std::to_string(index); }

// The phrases carry their article, to follow "found " in a message. All three number kinds read
// alike, so 1.5 in place of an integer is reported as "expected an integer, found a number".
std::string typeName(const JSON& value) {
    switch (value.type()) {
    case JSON::value_t::null: return "null";
    case JSON::value_t::boolean: return "a boolean";
    case JSON::value_t::number_integer:
    case JSON::value_t::number_unsigned:
    case JSON::value_t::number_float: return "a number";
    case JSON::value_t::string: return "a string";
    case JSON::value_t::array: return "an array";
    case JSON::value_t::object: return "an object";
    default: return "an unknown value";
    }
}

// The most copies one "repeat" may make.
constexpr int64_t maximumRepeat = 100000;

// How deep elements may nest below their window or menu bar, and list values inside each other.
// Loading, hit testing and capture recurse once per level, so a deeper file is refused rather than
// allowed to exhaust the stack.
constexpr int maximumNesting = 256;

// How deep the file's arrays and objects may nest: enough for elements and values at their deepest,
// with "repeat" entries between the levels. Checked on the text before parsing, since copying and
// comparing parsed JSON recurse too.
constexpr size_t maximumFileNesting = 1024;
// The largest desktop file read: far beyond any described desktop, far below what hurts.
constexpr size_t largestDesktopFile = 64u << 20;

// Where the parser's number `token` (quoted in its message) stands in the text: the first place it
// starts a number. The parser reports the overflow of a number without a place.
std::optional<size_t> numberTokenOffset(const std::string& text, const std::string& message) {
    // Relies on the wording of the JSON library's message. With any other wording nothing is
    // returned, and the caller reports the overflow without a place.
    size_t open = message.find("parsing '");
    if (open == std::string::npos) return std::nullopt;
    // 9 is the length of "parsing '", so the token starts right after the quote.
    size_t start = open + 9, end = message.find('\'', start);
    if (end == std::string::npos || end == start) return std::nullopt;
    std::string token = message.substr(start, end - start);
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
        char before = at == 0 ? ' ' : text[at - 1];
        // Skips matches inside a longer number or at the start of a string: for the token 1e400,
        // neither 21e400 nor "1e400" in quotes counts. At the start of the text a space stands in
        // for the missing character.
        if (!std::isalnum(static_cast<unsigned char>(before)) && before != '.' && before != '"') return at;
    }
    return std::nullopt;
}

// How many elements one desktop may hold, and how many members its list values hold in all: repeats
// inside repeats multiply, and a file must not make loading run out of time or memory.
constexpr size_t maximumElements = 200000;
constexpr size_t maximumListMembers = 2000000;

// The search goes on after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as it would then match forever.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// One copy of a repeated template: "{i}" in every text becomes the copy's number from 0, "{n}" its
// number from 1, and every "frame" moves by `step` times the number.
JSON repeatedCopy(const JSON& json, int64_t number, double stepX, double stepY) {
    // Texts that are values are filled in; object keys are copied unchanged.
    if (json.is_string()) {
        std::string text = json.get<std::string>();
        if (text.find('{') == std::string::npos) return json;
        // A number contains no braces, so the second replacement cannot touch what the first one
        // put in. In copy 0, "row {i} of {n}" becomes "row 0 of 1".
        return replaceAll(replaceAll(text, "{i}", std::to_string(number)), "{n}", std::to_string(number + 1));
    }
    if (json.is_array()) {
        JSON copy = JSON::array();
        // The walk also enters repeats nested in the template, so their placeholders receive the
        // number of the outer copy.
        for (const auto& member : json) copy.push_back(repeatedCopy(member, number, stepX, stepY));
        return copy;
    }
    if (!json.is_object()) return json;
    JSON copy = JSON::object();
    for (const auto& [key, value] : json.items()) {
        // The shift is computed from the template, not from the previous copy: with step [0, 20],
        // frame [10, 100, 80, 20] becomes [10, 160, 80, 20] in copy 3. A frame of another shape is
        // copied like any other value, so that the loading pass can refuse it with its place.
        if (key == "frame" && value.is_array() && value.size() == 4 && value[0].is_number() && value[1].is_number()) {
            JSON frame = value;
            frame[0] = value[0].get<double>() + stepX * static_cast<double>(number);
            frame[1] = value[1].get<double>() + stepY * static_cast<double>(number);
            copy[key] = frame;
        } else {
            copy[key] = repeatedCopy(value, number, stepX, stepY);
        }
    }
    return copy;
}

// The field's presence decides, whatever its value; readRepeat checks the rest.
bool isRepeat(const JSON& json) { return json.is_object() && json.contains("repeat"); }

// An element id that was used before the element itself may have been loaded. The pointer is kept
// so that a late refusal can still name the place of use.
struct PendingTarget {
    size_t app;
    std::string id;
    std::string pointer;
};

// Builds one desktop from a parsed document. Each app is read twice: collectIDs gathers ids and
// counts elements, then loadElement builds the nodes. References to ids that could not be looked
// up on the way are settled by resolvePending once all apps are in. The counters and sets last for
// the whole document, so an instance serves for one load.
class Loader {
public:
    Loader(std::string sourceName, std::string baseDirectory)
        : source_(std::move(sourceName)), base_(std::move(baseDirectory)) {}

    // The order matters: frontmost and the launches of installed apps look up processes, so they
    // come after the apps, and the pending ids are settled once every node exists.
    std::unique_ptr<Desktop> load(const JSON& document) {
        desktop_ = std::make_unique<Desktop>();
        desktop_->sourceName = source_;
        expectObject(document, "", {"displays", "permissions", "frontmost", "windowListUnavailable", "clock", "apps",
                                    "installed", "recent", "systemWide", "windowServerPrivate"});
        if (auto privateEvents = member(document, "", "windowServerPrivate")) loadWindowServerPrivate(*privateEvents, "/windowServerPrivate");
        if (auto systemWide = member(document, "", "systemWide")) loadSystemWide(*systemWide, "/systemWide");
        loadDisplays(document, "");
        if (auto permissions = member(document, "", "permissions")) loadPermissions(*permissions, "/permissions");
        desktop_->windowListUnavailable = optionalBool(document, "", "windowListUnavailable").value_or(false);
        if (auto clock = member(document, "", "clock")) {
            expectObject(*clock, "/clock", {"wallStart"});
            // Without the field the desktop keeps its own default start time.
            desktop_->wallClockStart = optionalNumber(*clock, "/clock", "wallStart").value_or(desktop_->wallClockStart);
        }
        if (auto apps = member(document, "", "apps")) {
            expectArray(*apps, "/apps");
            for (size_t i = 0; i < apps->size(); ++i) loadApp((*apps)[i], child("/apps", i));
        }
        resolvePending();
        loadFrontmost(document);
        if (auto installed = member(document, "", "installed")) loadInstalled(*installed, "/installed");
        if (auto recent = member(document, "", "recent")) loadRecent(*recent, "/recent");
        // Windows were listed in file order. When no app is frontmost nothing has sorted them yet,
        // so the layers are applied here.
        desktop_->sortWindowOrder();
        // Hands the desktop over and leaves the loader without one.
        return std::move(desktop_);
    }

private:
    // An empty pointer is the document itself and is shown as "/". Since this does not return,
    // functions such as integer can end in a call to it without returning a value.
    [[noreturn]] void fail(const std::string& pointer, const std::string& message) const {
        throw PlatformUnavailableError(source_ + ": " + (pointer.empty() ? "/" : pointer) + ": " + message);
    }

    // Refuses unknown fields, so that a misspelt name is reported instead of being ignored. It
    // does not look for missing fields; that is left to `required` and the callers.
    void expectObject(const JSON& value, const std::string& pointer, std::initializer_list<const char*> fields) const {
        if (!value.is_object()) fail(pointer, "expected an object, found " + typeName(value));
        for (const auto& [key, _] : value.items()) {
            bool known = false;
            for (const char* field : fields) known = known || key == field;
            if (!known) fail(child(pointer, key), "unknown field \"" + key + "\"");
        }
    }

    void expectArray(const JSON& value, const std::string& pointer) const {
        if (!value.is_array()) fail(pointer, "expected an array, found " + typeName(value));
    }

    // Null means the field is absent. A field written as JSON null is returned like any other
    // value, so a caller that wants to treat it as absent has to test for that.
    static const JSON* member(const JSON& object, const std::string&, const char* key) {
        auto found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    }

    // Checks presence alone: a field set to null passes and is left to the caller's type check.
    const JSON& required(const JSON& object, const std::string& pointer, const char* key) const {
        const JSON* value = member(object, pointer, key);
        if (!value) fail(pointer, "missing field \"" + std::string(key) + "\"");
        return *value;
    }

    // Absent and null both give nothing; any other type is refused rather than converted.
    std::optional<std::string> optionalString(const JSON& object, const std::string& pointer, const char* key) const {
        const JSON* value = member(object, pointer, key);
        if (!value || value->is_null()) return std::nullopt;
        if (!value->is_string()) fail(child(pointer, key), "expected a string, found " + typeName(*value));
        return value->get<std::string>();
    }

    // Absent and null give an empty list. A wrong member is reported with its own index.
    std::vector<std::string> stringList(const JSON& object, const std::string& pointer, const char* key) const {
        const JSON* value = member(object, pointer, key);
        std::vector<std::string> strings;
        if (!value || value->is_null()) return strings;
        if (!value->is_array()) fail(child(pointer, key), "expected an array of strings, found " + typeName(*value));
        for (size_t i = 0; i < value->size(); ++i) {
            if (!(*value)[i].is_string()) fail(child(child(pointer, key), i), "expected a string, found " + typeName((*value)[i]));
            strings.push_back((*value)[i].get<std::string>());
        }
        return strings;
    }

    std::optional<bool> optionalBool(const JSON& object, const std::string& pointer, const char* key) const {
        const JSON* value = member(object, pointer, key);
        if (!value || value->is_null()) return std::nullopt;
        if (!value->is_boolean()) fail(child(pointer, key), "expected a boolean, found " + typeName(*value));
        return value->get<bool>();
    }

    // Whole numbers are accepted too and become doubles.
    double number(const JSON& value, const std::string& pointer) const {
        if (!value.is_number()) fail(pointer, "expected a number, found " + typeName(value));
        return value.get<double>();
    }

    std::optional<double> optionalNumber(const JSON& object, const std::string& pointer, const char* key) const {
        const JSON* value = member(object, pointer, key);
        if (!value || value->is_null()) return std::nullopt;
        return number(*value, child(pointer, key));
    }

    // Accepts whole numbers however they are written: 3, 3.0 and 1e3 all pass, 1.5 does not.
    int64_t integer(const JSON& value, const std::string& pointer) const {
        // The library counts unsigned numbers as integers as well; they are sent to the next
        // branch, which checks that they fit.
        if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
        if (value.is_number_unsigned()) {
            uint64_t u = value.get<uint64_t>();
            if (u > static_cast<uint64_t>(INT64_MAX)) fail(pointer, "integer out of range");
            return static_cast<int64_t>(u);
        }
        if (value.is_number_float()) {
            double d = value.get<double>();
            if (std::trunc(d) == d) {
                // The bound lies just under 2^63, about 9.22e18, so the conversion stays within
                // the range of int64_t.
                if (std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
                fail(pointer, "integer out of range");
            }
        }
        fail(pointer, "expected an integer, found " + typeName(value));
    }

    // Both ends are included. Callers pass the limits of the type they narrow to, which is what
    // keeps their casts from cutting off bits.
    int64_t integerInRange(const JSON& value, const std::string& pointer, int64_t low, int64_t high) const {
        int64_t n = integer(value, pointer);
        if (n < low || n > high) fail(pointer, "integer out of range: " + std::to_string(n));
        return n;
    }

    Rect rect(const JSON& value, const std::string& pointer) const {
        if (!value.is_array() || value.size() != 4) fail(pointer, "expected [x, y, width, height]");
        double parts[4];
        for (size_t i = 0; i < 4; ++i) {
            parts[i] = number(value[i], child(pointer, i));
            // Bounds every part, sizes included, to a billion, so that later arithmetic on frames
            // stays in a sensible range.
            if (!std::isfinite(parts[i]) || std::fabs(parts[i]) > 1e9) fail(child(pointer, i), "coordinate out of range");
        }
        // Zero is allowed for either size.
        if (parts[2] < 0 || parts[3] < 0) fail(pointer, "width and height must not be negative");
        return Rect{{parts[0], parts[1]}, {parts[2], parts[3]}};
    }

    // `form` is the shape shown in the message, since the same check serves points and sizes.
    std::pair<double, double> pair(const JSON& value, const std::string& pointer, const char* form) const {
        if (!value.is_array() || value.size() != 2) fail(pointer, std::string("expected ") + form);
        return {number(value[0], child(pointer, 0)), number(value[1], child(pointer, 1))};
    }

    Colour colour(const JSON& value, const std::string& pointer) const {
        if (!value.is_string()) fail(pointer, "expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
        std::string text = value.get<std::string>();
        // Seven characters with the '#' mean no alpha, nine mean alpha is given. Digits are
        // checked from position 1 on, so the conversion below cannot meet anything but hexadecimal
        // digits.
        if ((text.size() != 7 && text.size() != 9) || text[0] != '#' ||
            text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
            fail(pointer, "expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
        }
        auto component = [&](size_t at) { return static_cast<uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16)); };
        // "#ff8000" gives 255, 128, 0 and full opacity, 255.
        return Colour{component(1), component(3), component(5), text.size() == 9 ? component(7) : uint8_t{255}};
    }

    // Takes a name or a number. A name or code missing from the table leaves the result empty and
    // is refused here; a fraction is refused earlier, by integer.
    AXError errorCode(const JSON& value, const std::string& pointer) const {
        std::optional<AXError> error;
        if (value.is_string()) error = axErrorFromName(value.get<std::string>());
        else if (value.is_number()) error = axErrorFromCode(integer(value, pointer));
        if (!error) fail(pointer, "expected an accessibility error name or code (-25200 to -25212)");
        return *error;
    }

    // ---- displays, permissions, focus

    void loadDisplays(const JSON& document, const std::string&) {
        const JSON* displays = member(document, "", "displays");
        // Without the field there is one primary display of 1440 by 900 at scale 2, whose visible
        // part starts 25 below the top. An empty array is different: it gives a desktop with no
        // display.
        if (!displays) {
            desktop_->displays.push_back(DisplayInfo{1, {{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}, 2, true});
            return;
        }
        expectArray(*displays, "/displays");
        bool anyPrimary = false;
        for (size_t i = 0; i < displays->size(); ++i) {
            std::string pointer = child("/displays", i);
            const JSON& entry = (*displays)[i];
            expectObject(entry, pointer, {"id", "frame", "visibleFrame", "scale", "primary"});
            DisplayInfo display;
            // The default id is the place in the list, counted from 1.
            display.displayID = static_cast<uint32_t>(
                member(entry, pointer, "id") ? integerInRange(entry["id"], child(pointer, "id"), 0, UINT32_MAX) : i + 1);
            display.frame = rect(required(entry, pointer, "frame"), child(pointer, "frame"));
            // Without a visible frame the whole display counts as visible.
            display.visibleFrame = member(entry, pointer, "visibleFrame")
                                       ? rect(entry["visibleFrame"], child(pointer, "visibleFrame"))
                                       : display.frame;
            display.scale = optionalNumber(entry, pointer, "scale").value_or(1);
            // Written as a negation so that a value that is not a number would be refused too.
            if (!(display.scale > 0) || display.scale > 16) fail(child(pointer, "scale"), "scale must be above 0 and at most 16");
            display.isPrimary = optionalBool(entry, pointer, "primary").value_or(false);
            anyPrimary = anyPrimary || display.isPrimary;
            desktop_->displays.push_back(display);
        }
        // When no entry is marked primary, the first display becomes it.
        if (!anyPrimary && !desktop_->displays.empty()) desktop_->displays.front().isPrimary = true;
    }

    // Relative paths are taken from the desktop file's directory, not from the process's working
    // directory. The result is tidied as text, without looking at the disk: base "/tmp/desk" and
    // "../a.db" give "/tmp/a.db".
    std::string relativePath(const std::string& path) const {
        std::filesystem::path p(path);
        if (p.is_absolute()) return path;
        return (std::filesystem::path(base_) / p).lexically_normal().string();
    }

    void loadPermissions(const JSON& permissions, const std::string& pointer) {
        expectObject(permissions, pointer,
                     {"accessibility", "accessibilityDown", "screenCapture", "systemDatabase", "userDatabase"});
        desktop_->accessibilityTrusted = optionalBool(permissions, pointer, "accessibility").value_or(true);
        // Comes after the "accessibility" field on purpose: a service that is down also withdraws
        // the trust, even if the file grants it.
        if (auto down = optionalString(permissions, pointer, "accessibilityDown")) {
            desktop_->accessibilityServiceProblem = *down;
            desktop_->accessibilityTrusted = false;
        }
        desktop_->screenCaptureAllowed = optionalBool(permissions, pointer, "screenCapture").value_or(true);
        if (auto path = optionalString(permissions, pointer, "systemDatabase")) desktop_->systemDatabasePath = relativePath(*path);
        if (auto path = optionalString(permissions, pointer, "userDatabase")) desktop_->userDatabasePath = relativePath(*path);
    }

    void loadSystemWide(const JSON& systemWide, const std::string& pointer) {
        expectObject(systemWide, pointer, {"errors"});
        const JSON* errors = member(systemWide, pointer, "errors");
        if (!errors) return;
        std::string at = child(pointer, "errors");
        expectObject(*errors, at, {"read"});
        const JSON* reads = member(*errors, at, "read");
        if (!reads) return;
        std::string readsAt = child(at, "read");
        if (!reads->is_object()) fail(readsAt, "expected an object, found " + typeName(*reads));
        // Attribute names are kept as text here, not interned, and are not compared with the
        // vocabulary.
        for (const auto& [name, code] : reads->items()) desktop_->systemWideReadErrors[name] = errorCode(code, child(readsAt, name));
    }

    void loadWindowServerPrivate(const JSON& entry, const std::string& pointer) {
        expectObject(entry, pointer, {"missingSymbols", "processSerialStatus", "eventRecordStatus"});
        // The names that can be declared missing. A name outside this set is refused, so a typing
        // mistake does not leave the symbol quietly present.
        static const std::set<std::string> known = {"SLEventPostToPid", "SLEventSetIntegerValueField",
                                                    "CGEventSetWindowLocation", "SLPSPostEventRecordTo", "GetProcessForPID"};
        if (const JSON* missing = member(entry, pointer, "missingSymbols")) {
            std::string at = child(pointer, "missingSymbols");
            expectArray(*missing, at);
            for (size_t i = 0; i < missing->size(); ++i) {
                const JSON& name = (*missing)[i];
                if (!name.is_string() || !known.count(name.get<std::string>())) fail(child(at, i), "expected a private symbol name");
                desktop_->missingPrivateSymbols.insert(name.get<std::string>());
            }
        }
        if (const JSON* statuses = member(entry, pointer, "processSerialStatus")) {
            std::string at = child(pointer, "processSerialStatus");
            if (!statuses->is_object()) fail(at, "expected an object, found " + typeName(*statuses));
            for (const auto& [pid, status] : statuses->items()) {
                // At most nine digits, so the number fits pid_t and std::stol has nothing to
                // refuse.
                if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) {
                    fail(child(at, pid), "expected a process id as the name");
                }
                desktop_->processSerialStatus[static_cast<pid_t>(std::stol(pid))] =
                    static_cast<int32_t>(integerInRange(status, child(at, pid), INT32_MIN, INT32_MAX));
            }
        }
        if (const JSON* status = member(entry, pointer, "eventRecordStatus")) {
            desktop_->eventRecordStatus =
                static_cast<int32_t>(integerInRange(*status, child(pointer, "eventRecordStatus"), INT32_MIN, INT32_MAX));
        }
    }

    void loadFrontmost(const JSON& document) {
        // A process named by the file has to exist and run. Null counts as absent and leads to the
        // search below.
        if (const JSON* frontmost = member(document, "", "frontmost"); frontmost && !frontmost->is_null()) {
            pid_t pid = static_cast<pid_t>(integerInRange(*frontmost, "/frontmost", 1, INT32_MAX));
            const App* app = desktop_->appByPID(pid);
            if (!app || !app->running) fail("/frontmost", "no running app with process id " + std::to_string(pid));
            desktop_->frontmost = pid;
        } else {
            // Otherwise the first running app marked active is taken. If there is none, frontmost
            // stays empty and the window order is not touched.
            for (const App& app : desktop_->apps) {
                if (app.running && app.info.isActive) {
                    desktop_->frontmost = app.info.pid;
                    break;
                }
            }
        }
        if (desktop_->frontmost) {
            auto index = desktop_->appIndexByPID(*desktop_->frontmost);
            // The index is there: both branches above took the process id from an app of this
            // desktop.
            desktop_->bringToFront(*index, std::nullopt);
        }
    }

    // ---- apps

    void loadApp(const JSON& entry, const std::string& pointer) {
        // Reads the app's own fields, then gathers the ids of its elements, then builds the nodes:
        // the application element first, the menu bar next, the windows last. The app is stored
        // before its nodes are built, because the loading functions reach it through its index.
        expectObject(entry, pointer,
                     {"pid", "name", "bundleIdentifier", "bundlePath", "executablePath", "otherNames", "activationPolicy", "active",
                      "hidden", "running", "hung", "refusesActivation", "startTime", "focused", "focusedWindow", "attributes",
                      "settable", "actions", "errors", "menuBar", "windows"});
        App app;
        app.info.pid = static_cast<pid_t>(integerInRange(required(entry, pointer, "pid"), child(pointer, "pid"), 1, INT32_MAX));
        // Element identities start with the process id, and lookups stop at the first match, so a
        // second app with the same id could not be told apart.
        if (desktop_->appIndexByPID(app.info.pid)) {
            fail(child(pointer, "pid"), "duplicate process id " + std::to_string(app.info.pid));
        }
        auto name = optionalString(entry, pointer, "name");
        if (!name) fail(pointer, "missing field \"name\"");
        app.info.name = *name;
        app.info.bundleIdentifier = optionalString(entry, pointer, "bundleIdentifier");
        app.info.bundlePath = optionalString(entry, pointer, "bundlePath");
        app.info.executablePath = optionalString(entry, pointer, "executablePath");
        app.info.otherNames = stringList(entry, pointer, "otherNames");
        if (auto policy = optionalString(entry, pointer, "activationPolicy")) {
            if (*policy == "regular") app.info.activationPolicy = ActivationPolicy::regular;
            else if (*policy == "accessory") app.info.activationPolicy = ActivationPolicy::accessory;
            else if (*policy == "prohibited") app.info.activationPolicy = ActivationPolicy::prohibited;
            else fail(child(pointer, "activationPolicy"), "expected \"regular\", \"accessory\" or \"prohibited\"");
        }
        app.info.isActive = optionalBool(entry, pointer, "active").value_or(false);
        app.info.isHidden = optionalBool(entry, pointer, "hidden").value_or(false);
        app.running = optionalBool(entry, pointer, "running").value_or(true);
        app.hung = optionalBool(entry, pointer, "hung").value_or(false);
        app.refusesActivation = optionalBool(entry, pointer, "refusesActivation").value_or(false);
        app.info.processStartTime = 1;
        if (const JSON* start = member(entry, pointer, "startTime")) {
            app.info.processStartTime = static_cast<uint64_t>(integerInRange(*start, child(pointer, "startTime"), 0, INT64_MAX));
        }

        // Ids are unique within one app, so the set starts empty for each. The element count is
        // not reset, because its limit holds for the desktop as a whole.
        knownIDs_.clear();
        // The difference to the count after gathering is the number of elements this app adds,
        // used to reserve room.
        size_t collectedBefore = collected_;
        if (const JSON* menuBar = member(entry, pointer, "menuBar")) {
            std::string path = child(pointer, "menuBar");
            collectIDs(*menuBar, 0, path);
        }
        if (const JSON* windows = member(entry, pointer, "windows")) {
            std::string path = child(pointer, "windows");
            collectIDs(*windows, 0, path);
        }

        size_t appIndex = desktop_->apps.size();
        desktop_->apps.push_back(std::move(app));
        // This reference holds while the app's elements load, since no other app is added
        // meanwhile.
        App& stored = desktop_->apps.back();
        // The elements were counted on the way: room for all of them at once, so that a long list
        // does not pay for the copies and the slack of a growing array.
        stored.nodes.reserve(1 + std::min(collected_ - collectedBefore, maximumElements));
        // The extra one is for the application element, which the gathering pass does not count.
        stored.nodeByID.reserve(1 + std::min(collected_ - collectedBefore, maximumElements));

        Node application;
        application.kind = NodeKind::application;
        // Cannot clash with an id from the file, because loadElement refuses ids that start with
        // "@".
        application.id = "@application";
        application.identity = Desktop::identityOf(stored.info.pid, application.id);
        // Must be the first node: index 0 stands for the application element and is passed as the
        // parent of the menu bar and the windows.
        stored.nodes.push_back(application);
        stored.nodeByID["@application"] = 0;
        // Runs before any other element is built. Values here may still refer to elements further
        // down, as their ids have already been gathered.
        loadElementExtras(entry, pointer, appIndex, 0);

        if (const JSON* menuBar = member(entry, pointer, "menuBar"); menuBar && !menuBar->is_null()) {
            // The menu bar gets the application element as its parent and no window (-1). It is
            // reached through `menuBar`; the application's list of children does not receive it.
            desktop_->apps[appIndex].menuBar = loadElement(*menuBar, child(pointer, "menuBar"), appIndex, 0, -1, NodeKind::element, ax::role::menuBar, 0);
        }
        if (const JSON* windows = member(entry, pointer, "windows")) {
            expectArray(*windows, child(pointer, "windows"));
            for (size_t i = 0; i < windows->size(); ++i) {
                loadWindow((*windows)[i], child(child(pointer, "windows"), i), appIndex);
            }
        }
        // Only the names are stored. resolvePending turns them into nodes and needs the pointer
        // for its messages.
        focusNames_.push_back({appIndex, optionalString(entry, pointer, "focused"), optionalString(entry, pointer, "focusedWindow"), pointer});
    }

    // `body` points into the entry that was read, so the entry has to outlive the Repeat.
    struct Repeat {
        int64_t count = 0;
        double stepX = 0;
        double stepY = 0;
        const JSON* body = nullptr;
        std::string bodyPointer;
    };

    // A "repeat" entry: {"repeat": count, "step": [dx, dy], "element": {...}} in a list of children,
    // {"repeat": count, "value": ...} in a list value. Without a pointer, problems are left for the
    // later, reporting pass and nothing is returned.
    std::optional<Repeat> readRepeat(const JSON& entry, const std::string& pointer, const char* bodyField = "element") const {
        // The empty pointer is the signal for the quiet pass made by collectIDs. Since a repeat
        // stands inside a list, the loading pass has a non-empty pointer for it.
        bool report = !pointer.empty();
        Repeat repeat;
        if (report) {
            if (std::string(bodyField) == "element") expectObject(entry, pointer, {"repeat", "step", "element"});
            else expectObject(entry, pointer, {"repeat", "value"});
        }
        // The caller has checked with isRepeat that the field exists; indexing a const object by a
        // missing key is not allowed.
        const JSON& count = entry["repeat"];
        // Stricter than integer: a count written as 3.0 is refused.
        if (!count.is_number_integer()) {
            if (report) fail(child(pointer, "repeat"), "expected a count from 0 to " + std::to_string(maximumRepeat));
            return std::nullopt;
        }
        repeat.count = count.get<int64_t>();
        // An unsigned count too large for int64_t turns negative in the conversion above and is
        // caught here as well. Zero is fine and makes no copies.
        if (repeat.count < 0 || repeat.count > maximumRepeat) {
            if (report) fail(child(pointer, "repeat"), "expected a count from 0 to " + std::to_string(maximumRepeat));
            return std::nullopt;
        }
        // Without a step the copies all keep the template's frame.
        if (auto step = entry.find("step"); step != entry.end()) {
            if (!step->is_array() || step->size() != 2 || !(*step)[0].is_number() || !(*step)[1].is_number()) {
                if (report) fail(child(pointer, "step"), "expected [dx, dy]");
                return std::nullopt;
            }
            repeat.stepX = (*step)[0].get<double>();
            repeat.stepY = (*step)[1].get<double>();
        }
        auto body = entry.find(bodyField);
        if (body == entry.end()) {
            if (report) fail(pointer, std::string("missing field \"") + bodyField + "\"");
            return std::nullopt;
        }
        repeat.body = &*body;
        // The copies have no place of their own in the file, so problems in any of them are
        // reported at the template.
        repeat.bodyPointer = child(pointer, bodyField);
        return repeat;
    }

    // The element ids of one app, gathered before its elements are loaded so that values and effects
    // may refer to elements declared further down. Each element level takes at most three steps (the
    // list of children, a repeat, the element), so nothing deeper than that can load: the loading
    // pass refuses it.
    // `path` is the JSON pointer of `json`, extended and cut back in place on the way down, so that
    // a desktop over the element bound is refused where the loading pass would name it, before
    // any element is built.
    void collectIDs(const JSON& json, int steps, std::string& path) {
        // Three steps per level, plus three to spare. Stopping quietly is enough, because
        // loadElement refuses the same nesting with a message.
        if (steps > 3 * maximumNesting + 3) return;
        // The one path string is shared by the whole walk; cutting it back to this length after a
        // step restores it without building a new string per element.
        size_t length = path.size();
        if (json.is_array()) {
            for (size_t i = 0; i < json.size(); ++i) {
                path += '/';
                path += std::to_string(i);
                collectIDs(json[i], steps + 1, path);
                path.resize(length);
            }
        } else if (isRepeat(json)) {
            // An invalid repeat is passed over here and reported when the elements are loaded.
            auto repeat = readRepeat(json, "");
            if (!repeat) return;
            path += "/element";
            for (int64_t number = 0; number < repeat->count && collected_ <= maximumElements; ++number) {
                // The copies are made in full, so an id such as "row-{i}" is gathered as "row-0",
                // "row-1" and so on, just as it will be loaded.
                collectIDs(repeatedCopy(*repeat->body, number, repeat->stepX, repeat->stepY), steps + 1, path);
            }
            path.resize(length);
        } else if (json.is_object()) {
            // Counts before testing, so the element after the last allowed one is refused: number
            // 200001.
            if (++collected_ > maximumElements) {
                fail(path, "a desktop holds at most " + std::to_string(maximumElements) + " elements");
            }
            // An id of another type is ignored here; loadElement refuses it.
            if (auto id = json.find("id"); id != json.end() && id->is_string()) knownIDs_.insert(id->get<std::string>());
            if (auto children = json.find("children"); children != json.end()) {
                path += "/children";
                collectIDs(*children, steps + 1, path);
                path.resize(length);
            }
        }
    }

    // Reads the window-server side of a window, then lets loadElement build its node, and finally
    // ties the two together through `node` and `windowSlot`.
    void loadWindow(const JSON& entry, const std::string& pointer, size_t appIndex) {
        if (!entry.is_object()) fail(pointer, "expected an object, found " + typeName(entry));
        Window window;
        if (const JSON* number = member(entry, pointer, "number")) {
            window.number = static_cast<uint32_t>(integerInRange(*number, child(pointer, "number"), 1, UINT32_MAX));
        } else {
            window.number = nextWindowNumber_;
        }
        // Window numbers are unique across all apps, so the set is not cleared between them.
        if (!windowNumbers_.insert(window.number).second) {
            fail(child(pointer, "number"), "duplicate window number " + std::to_string(window.number));
        }
        // Automatic numbers continue above the highest seen: after a window numbered 5, the next
        // one without a number gets 6.
        nextWindowNumber_ = std::max(nextWindowNumber_, window.number + 1);
        if (const JSON* layer = member(entry, pointer, "layer")) window.layer = integerInRange(*layer, child(pointer, "layer"), -1000000, 1000000);
        window.open = optionalBool(entry, pointer, "open").value_or(true);
        window.onScreen = optionalBool(entry, pointer, "onScreen").value_or(true);
        window.accessible = optionalBool(entry, pointer, "accessible").value_or(true);
        window.captureFails = optionalBool(entry, pointer, "captureFails").value_or(false);
        window.listTitle = optionalString(entry, pointer, "title");
        // The window list reports the element's title unless "listTitle" says otherwise. Null is
        // not the same as absent here: it makes the window list report no title at all.
        if (const JSON* listTitle = member(entry, pointer, "listTitle")) {
            window.listTitle = listTitle->is_null() ? std::nullopt : optionalString(entry, pointer, "listTitle");
        }
        if (const JSON* background = member(entry, pointer, "background")) window.background = colour(*background, child(pointer, "background"));
        // Other elements may leave out their frame; a window may not.
        if (!member(entry, pointer, "frame")) fail(pointer, "missing field \"frame\"");
        int node = loadElement(entry, pointer, appIndex, 0, -1, NodeKind::window, ax::role::window, 0);
        App& app = desktop_->apps[appIndex];
        window.node = node;
        // The slot is the position the window takes in the next line, so it must be read before
        // the push.
        app.nodes[static_cast<size_t>(node)].windowSlot = static_cast<int>(app.windows.size());
        app.windows.push_back(window);
        // Windows are added at the back, so within a layer the one declared first is the frontmost
        // until something is brought forward.
        desktop_->windowOrder.emplace_back(appIndex, app.windows.size() - 1);
    }

    // Fields an element may have; windows add their window-server fields. `depth` counts the levels
    // below the window or menu bar.
    int loadElement(const JSON& entry, const std::string& pointer, size_t appIndex, int parent, int window, NodeKind kind,
                    std::string_view defaultRole, int depth) {
        // Tested on entry, before this element reads its children, so the recursion cannot go
        // deeper than the limit.
        if (depth > maximumNesting) fail(pointer, "elements nest deeper than " + std::to_string(maximumNesting) + " levels");
        // Counts across all apps, with the copies of repeats included.
        if (++elements_ > maximumElements) fail(pointer, "a desktop holds at most " + std::to_string(maximumElements) + " elements");
        if (kind == NodeKind::window) {
            expectObject(entry, pointer,
                         {"id", "role", "subrole", "title", "description", "value", "help", "identifier", "roleDescription",
                          "placeholder", "enabled", "selected", "url", "frame", "attributes", "settable", "actions", "errors",
                          "hidden", "clickable", "scrollable", "colour", "hitTest", "textLimit", "ignoresWrites", "children", "number", "layer", "open", "onScreen",
                          "accessible", "captureFails", "listTitle", "background", "minimized", "main"});
        } else {
            expectObject(entry, pointer,
                         {"id", "role", "subrole", "title", "description", "value", "help", "identifier", "roleDescription",
                          "placeholder", "enabled", "selected", "url", "frame", "attributes", "settable", "actions", "errors",
                          "hidden", "clickable", "scrollable", "colour", "hitTest", "textLimit", "ignoresWrites", "children"});
        }
        App& app = desktop_->apps[appIndex];
        // The index is the node's future position, so nothing may be added to `nodes` before this
        // node is. Parents are stored before their children and thus have the smaller index.
        int index = static_cast<int>(app.nodes.size());
        Node node;
        node.kind = kind;
        node.parent = parent;
        // A window node is its own window. moveFocus and the window effects depend on this, since
        // they read the field without asking what kind of node they have.
        node.window = kind == NodeKind::window ? index : window;
        if (auto id = optionalString(entry, pointer, "id")) {
            // The "@" prefix is kept for generated ids, so a declared id cannot collide with one.
            if (id->empty() || (*id)[0] == '@') fail(child(pointer, "id"), "element ids must not be empty or start with \"@\"");
            node.id = *id;
        } else {
            // The generated id is the node's index, such as "@7", so it changes when an element is
            // inserted earlier in the file.
            node.id = "@" + std::to_string(index);
        }
        // nodeByID holds one node per id; a second one would take over the first one's references.
        if (app.nodeByID.count(node.id)) fail(child(pointer, "id"), "duplicate element id \"" + node.id + "\"");
        node.identity = Desktop::identityOf(app.info.pid, node.id);
        if (const JSON* frame = member(entry, pointer, "frame"); frame && !frame->is_null()) node.frame = rect(*frame, child(pointer, "frame"));
        node.hidden = optionalBool(entry, pointer, "hidden").value_or(false);
        node.reactsToClicks = optionalBool(entry, pointer, "clickable").value_or(false);
        node.reactsToScrolling = optionalBool(entry, pointer, "scrollable").value_or(false);
        node.ignoresWrites = optionalBool(entry, pointer, "ignoresWrites").value_or(false);
        if (const JSON* limit = member(entry, pointer, "textLimit"); limit && !limit->is_null()) {
            node.textLimit = integerInRange(*limit, child(pointer, "textLimit"), 0, INT32_MAX);
        }
        if (const JSON* c = member(entry, pointer, "colour"); c && !c->is_null()) node.colour = colour(*c, child(pointer, "colour"));
        if (auto target = optionalString(entry, pointer, "hitTest")) {
            node.hitTarget = *target;
            // The target may be declared further down, so it is checked after all elements are
            // loaded.
            pendingTargets_.push_back({appIndex, *target, child(pointer, "hitTest")});
        }
        // The id is read here, before the next line moves the node away.
        app.nodeByID[node.id] = index;
        // Stored before its attributes and children are read, since both are written to it through
        // its index.
        app.nodes.push_back(std::move(node));

        // Shorthand fields become attributes, in this order, before the "attributes" object.
        static const std::pair<const char*, std::string_view> shorthands[] = {
            {"role", ax::attribute::role}, {"subrole", ax::attribute::subrole}, {"roleDescription", ax::attribute::roleDescription}, {"title", ax::attribute::title},
            {"description", ax::attribute::description}, {"help", ax::attribute::help}, {"value", ax::attribute::value}, {"placeholder", ax::attribute::placeholderValue},
            {"identifier", ax::attribute::identifier}, {"enabled", ax::attribute::enabled}, {"selected", ax::attribute::selected}, {"minimized", ax::attribute::minimized},
            {"main", ax::attribute::main}};
        // Fields missing from the entry are skipped, apart from the role, and the subrole of a
        // window, which have defaults.
        for (const auto& [field, attribute] : shorthands) {
            const JSON* value = member(entry, pointer, field);
            // The null test comes before the defaults, so "role": null leaves the element without
            // a role instead of giving it the default one.
            if (value && value->is_null()) continue;  // a shorthand set to null removes the attribute
            if (!value) {
                if (std::string(field) == "role") {
                    app.nodes[static_cast<size_t>(index)].setAttribute(attr::role, std::string(defaultRole));
                    // Ordinary elements have no default role, so the entry just added is taken out
                    // again. This works because "role" is the first shorthand: the node has no
                    // other attribute yet, and the last entry is the role.
                    if (defaultRole.empty()) app.nodes[static_cast<size_t>(index)].attributes.pop_back();
                } else if (kind == NodeKind::window && std::string(field) == "subrole") {
                    // A window that does not state a subrole counts as a standard one.
                    app.nodes[static_cast<size_t>(index)].setAttribute(attr::subrole, ax::subrole::standardWindow);
                }
                continue;
            }
            // Vocabulary names are already in the table, so this returns their fixed number.
            AttributeID id = desktop_->attributeNames.intern(attribute);
            // `this->` is needed because the loop's local `value` hides the function of the same
            // name.
            AXValue resolved = this->value(*value, child(pointer, field), appIndex, true);
            desktop_->apps[appIndex].nodes[static_cast<size_t>(index)].setAttribute(id, std::move(resolved));
        }
        // Kept out of the table above because the plain string has to become a URL value; the
        // general conversion would make it a text.
        if (const JSON* url = member(entry, pointer, "url"); url && !url->is_null()) {
            if (!url->is_string()) fail(child(pointer, "url"), "expected a string, found " + typeName(*url));
            app.nodes[static_cast<size_t>(index)].setAttribute(attr::url, AXURL{url->get<std::string>()});
        }
        // Comes after the shorthands, so an entry for the same attribute under "attributes"
        // replaces the shorthand's value.
        loadElementExtras(entry, pointer, appIndex, index);

        if (const JSON* children = member(entry, pointer, "children")) {
            expectArray(*children, child(pointer, "children"));
            // Direct children of a window belong to it; deeper elements inherit the window of
            // their parent, and those of the menu bar have -1.
            int childWindow = kind == NodeKind::window ? index : window;
            for (size_t i = 0; i < children->size(); ++i) {
                std::string at = child(child(pointer, "children"), i);
                const JSON& item = (*children)[i];
                if (!isRepeat(item)) {
                    int kid = loadElement(item, at, appIndex, index, childWindow, NodeKind::element, {}, depth + 1);
                    // The node is looked up by index again after the recursion, which appended
                    // nodes; a reference taken before could have been left behind by a growing
                    // vector.
                    desktop_->apps[appIndex].nodes[static_cast<size_t>(index)].children.push_back(kid);
                    continue;
                }
                // Can be dereferenced at once: with a non-empty pointer readRepeat either returns
                // a repeat or throws.
                Repeat repeat = *readRepeat(item, at);
                for (int64_t number = 0; number < repeat.count; ++number) {
                    // The copy lives for one turn of the loop. That is enough, as nodes keep their
                    // own strings and values.
                    JSON copy = repeatedCopy(*repeat.body, number, repeat.stepX, repeat.stepY);
                    // Copies become siblings in the parent's list, in the order of their numbers,
                    // with no node for the repeat itself.
                    int kid = loadElement(copy, repeat.bodyPointer, appIndex, index, childWindow, NodeKind::element, {}, depth + 1);
                    desktop_->apps[appIndex].nodes[static_cast<size_t>(index)].children.push_back(kid);
                }
            }
        }
        // The caller records this index in the parent's children, or in the window or app that
        // owns the node.
        return index;
    }

    // "attributes", "settable", "actions" and "errors": shared by elements, windows and the application.
    void loadElementExtras(const JSON& entry, const std::string& pointer, size_t appIndex, int index) {
        // Looks the node up at each use rather than holding a reference while other loading
        // functions run.
        auto node = [&]() -> Node& { return desktop_->apps[appIndex].nodes[static_cast<size_t>(index)]; };
        if (const JSON* attributes = member(entry, pointer, "attributes")) {
            std::string at = child(pointer, "attributes");
            if (!attributes->is_object()) fail(at, "expected an object, found " + typeName(*attributes));
            for (const auto& [name, value] : attributes->items()) {
                if (name.empty()) fail(child(at, name), "attribute names must not be empty");
                AttributeID id = desktop_->attributeNames.intern(name);
                AXValue resolved = this->value(value, child(at, name), appIndex, true);
                // Names written twice in different ways, as a shorthand and here, end in one
                // attribute holding this later value.
                node().setAttribute(id, std::move(resolved));
            }
        }
        if (const JSON* settable = member(entry, pointer, "settable")) {
            std::string at = child(pointer, "settable");
            expectArray(*settable, at);
            for (size_t i = 0; i < settable->size(); ++i) {
                if (!(*settable)[i].is_string()) fail(child(at, i), "expected an attribute name");
                // Kept as text and not compared with the declared attributes, so a name may be
                // settable without having a value.
                node().settable.insert((*settable)[i].get<std::string>());
            }
        }
        if (const JSON* actions = member(entry, pointer, "actions")) loadActions(*actions, child(pointer, "actions"), appIndex, index);
        if (const JSON* errors = member(entry, pointer, "errors")) {
            std::string at = child(pointer, "errors");
            expectObject(*errors, at, {"read", "write", "action"});
            // Pointers to the three maps let one loop fill them, with the same checks and messages
            // for each kind.
            const std::pair<const char*, std::map<std::string, AXError, std::less<>> Node::*> tables[] = {
                {"read", &Node::readErrors}, {"write", &Node::writeErrors}, {"action", &Node::actionErrors}};
            for (const auto& [key, table] : tables) {
                const JSON* codes = member(*errors, at, key);
                if (!codes) continue;
                std::string codesAt = child(at, key);
                if (!codes->is_object()) fail(codesAt, "expected an object, found " + typeName(*codes));
                for (const auto& [name, code] : codes->items()) (node().*table)[name] = errorCode(code, child(codesAt, name));
            }
        }
    }

    // Accepts two forms: a list of names, whose actions have no effects, or an object from names
    // to effects. An action without effects still exists and can be looked up.
    void loadActions(const JSON& actions, const std::string& pointer, size_t appIndex, int index) {
        Node& node = desktop_->apps[appIndex].nodes[static_cast<size_t>(index)];
        if (actions.is_array()) {
            for (size_t i = 0; i < actions.size(); ++i) {
                if (!actions[i].is_string()) fail(child(pointer, i), "expected an action name");
                node.actions.push_back(Action{actions[i].get<std::string>(), {}});
            }
            return;
        }
        if (!actions.is_object()) fail(pointer, "expected an array of action names or an object of actions and effects");
        for (const auto& [name, effects] : actions.items()) {
            Action action{name, {}};
            std::string at = child(pointer, name);
            // The effects of an action are a list, a single object, or null for none. List order
            // is kept, and runEffects follows it.
            if (effects.is_array()) {
                for (size_t i = 0; i < effects.size(); ++i) action.effects.push_back(effect(effects[i], child(at, i), appIndex));
            } else if (!effects.is_null()) {
                action.effects.push_back(effect(effects, at, appIndex));
            }
            desktop_->apps[appIndex].nodes[static_cast<size_t>(index)].actions.push_back(std::move(action));
        }
    }

    Effect effect(const JSON& entry, const std::string& pointer, size_t appIndex) {
        // An empty object is refused here, so the last branch can name the first key in its
        // message.
        if (!entry.is_object() || entry.empty()) fail(pointer, "expected an effect object");
        Effect effect;
        // Reads the target from the given field, which must exist. For effects such as {"focus":
        // "ok"} the effect's own name is that field. An empty string means the element the action
        // is performed on.
        auto targetField = [&](const char* key) {
            const JSON& value = entry[key];
            if (!value.is_string()) fail(child(pointer, key), "expected an element id or \"\"");
            effect.target = value.get<std::string>();
        };
        if (entry.contains("set")) {
            // The first matching field decides the kind, and this check then refuses fields of
            // another kind, so "set" and "toggle" cannot be mixed.
            expectObject(entry, pointer, {"set", "to", "target"});
            effect.kind = Effect::Kind::setAttribute;
            if (!entry["set"].is_string()) fail(child(pointer, "set"), "expected an attribute name");
            // Interning here makes the effect a comparison of numbers when it runs, and gives a
            // name that no element declares a number too.
            effect.attribute = desktop_->attributeNames.intern(entry["set"].get<std::string>());
            // "to" must be present but may be null, which stores a null value in the attribute.
            effect.value = value(required(entry, pointer, "to"), child(pointer, "to"), appIndex, true);
            if (entry.contains("target")) targetField("target");
        } else if (entry.contains("toggle")) {
            expectObject(entry, pointer, {"toggle", "target"});
            effect.kind = Effect::Kind::toggleAttribute;
            if (!entry["toggle"].is_string()) fail(child(pointer, "toggle"), "expected an attribute name");
            effect.attribute = desktop_->attributeNames.intern(entry["toggle"].get<std::string>());
            if (entry.contains("target")) targetField("target");
        } else if (entry.contains("insertText")) {
            expectObject(entry, pointer, {"insertText", "target"});
            effect.kind = Effect::Kind::insertText;
            if (!entry["insertText"].is_string()) fail(child(pointer, "insertText"), "expected a string");
            effect.text = entry["insertText"].get<std::string>();
            if (entry.contains("target")) targetField("target");
        } else {
            static const std::pair<const char*, Effect::Kind> single[] = {
                {"focus", Effect::Kind::focus}, {"select", Effect::Kind::select}, {"show", Effect::Kind::show},
                {"hide", Effect::Kind::hide}, {"openWindow", Effect::Kind::openWindow},
                {"closeWindow", Effect::Kind::closeWindow}, {"raise", Effect::Kind::raise},
                {"activate", Effect::Kind::activate}, {"quit", Effect::Kind::quit}};
            bool found = false;
            for (const auto& [key, kind] : single) {
                if (!entry.contains(key)) continue;
                // Being the one field of the entry also means no second key can match, so the loop
                // may run on without overwriting the kind.
                if (entry.size() != 1) fail(pointer, std::string("an effect \"") + key + "\" has no other fields");
                effect.kind = kind;
                // These two act on the app as a whole, so they take a boolean in place of an
                // element id.
                if (kind == Effect::Kind::activate || kind == Effect::Kind::quit) {
                    if (!entry[key].is_boolean()) fail(child(pointer, key), "expected true");
                } else {
                    targetField(key);
                }
                found = true;
            }
            // None of the known names was present, so the first key is shown as the likely one.
            if (!found) fail(pointer, "unknown effect " + entry.begin().key());
        }
        // Effects may point at elements not loaded yet. An empty target needs no check, as it
        // stands for the element itself.
        if (!effect.target.empty()) pendingTargets_.push_back({appIndex, effect.target, pointer});
        return effect;
    }

    // ---- values

    // `depth` counts the lists the value sits in.
    AXValue value(const JSON& json, const std::string& pointer, size_t appIndex, bool nullAllowed, int depth = 0) {
        // JSON types map directly to value types, and objects stand for the typed forms below. The
        // way a number is written matters: 1 becomes an integer and 1.0 a double.
        switch (json.type()) {
        case JSON::value_t::null:
            // Null is accepted for an attribute or an effect's value, but not as a member of a
            // list.
            if (!nullAllowed) fail(pointer, "null is not a value here");
            return AXNull{};
        case JSON::value_t::boolean: return json.get<bool>();
        case JSON::value_t::number_integer:
        case JSON::value_t::number_unsigned: return integer(json, pointer);
        case JSON::value_t::number_float: return json.get<double>();
        case JSON::value_t::string: return json.get<std::string>();
        case JSON::value_t::array: {
            // Counted from 0 for the outermost list, so 256 lists may sit inside each other and
            // the next one is refused.
            if (depth >= maximumNesting) fail(pointer, "lists nest deeper than " + std::to_string(maximumNesting) + " levels");
            AXValue::List list;
            // Runs before a member is built and counts over all lists of the desktop, so nested
            // repeats that multiply are stopped before they fill the memory.
            auto count = [&](const std::string& at) {
                if (++listMembers_ > maximumListMembers) {
                    fail(at, "lists hold at most " + std::to_string(maximumListMembers) + " members in all");
                }
            };
            for (size_t i = 0; i < json.size(); ++i) {
                if (!isRepeat(json[i])) {
                    count(child(pointer, i));
                    list.push_back(value(json[i], child(pointer, i), appIndex, false, depth + 1));
                    continue;
                }
                Repeat repeat = *readRepeat(json[i], child(pointer, i), "value");
                for (int64_t number = 0; number < repeat.count; ++number) {
                    count(repeat.bodyPointer);
                    // The steps are zero because values are not laid out on screen; only the
                    // placeholders differ. {"repeat": 3, "value": "row {n}"} gives "row 1", "row
                    // 2" and "row 3".
                    list.push_back(value(repeatedCopy(*repeat.body, number, 0, 0), repeat.bodyPointer, appIndex, false, depth + 1));
                }
            }
            return list;
        }
        case JSON::value_t::object: break;
        default: fail(pointer, "unsupported value");
        }
        // Exactly one field, so the form is plain from the first key and nothing else in the
        // object is ignored.
        if (json.size() != 1) fail(pointer, "a typed value is an object with one field: point, size, rect, range, url, element or double");
        const std::string& form = json.begin().key();
        const JSON& body = json.begin().value();
        std::string at = child(pointer, form);
        if (form == "point") {
            auto [x, y] = pair(body, at, "[x, y]");
            return Point{x, y};
        }
        if (form == "size") {
            auto [w, h] = pair(body, at, "[width, height]");
            return Size{w, h};
        }
        if (form == "rect") {
            // Does not use the `rect` function: an attribute may report a negative or very large
            // rectangle, while a node's own frame may not have one.
            if (!body.is_array() || body.size() != 4) fail(at, "expected [x, y, width, height]");
            return Rect{{number(body[0], child(at, 0)), number(body[1], child(at, 1))},
                        {number(body[2], child(at, 2)), number(body[3], child(at, 3))}};
        }
        if (form == "range") {
            if (!body.is_array() || body.size() != 2) fail(at, "expected [location, length]");
            return TextRange{integer(body[0], child(at, 0)), integer(body[1], child(at, 1))};
        }
        if (form == "url") {
            if (!body.is_string()) fail(at, "expected a string");
            return AXURL{body.get<std::string>()};
        }
        // Lets a file give a whole number as a double: {"double": 3} is stored as 3.0, a bare 3 as
        // an integer.
        if (form == "double") return number(body, at);
        if (form == "element") {
            if (!body.is_string()) fail(at, "expected an element id");
            std::string id = body.get<std::string>();
            // The gathered ids cover elements still to come. The app's own table adds what the
            // file does not name: "@application" and the generated ids of elements already loaded.
            if (!knownIDs_.count(id) && !desktop_->apps[appIndex].nodeByID.count(id)) fail(at, "unknown element id \"" + id + "\"");
            // The handle carries no address hint, since its node may not exist yet.
            // Desktop::resolve finds it by its identity.
            return AXElement(Desktop::identityOf(desktop_->apps[appIndex].info.pid, id));
        }
        fail(pointer, "unknown value form \"" + form + "\"");
    }

    // Checks the ids left open during loading and then sets each app's focus. It needs the
    // complete nodeByID of every app, so it runs after the last of them.
    void resolvePending() {
        for (const PendingTarget& pending : pendingTargets_) {
            if (!desktop_->apps[pending.app].nodeByID.count(pending.id)) fail(pending.pointer, "unknown element id \"" + pending.id + "\"");
        }
        for (const auto& focus : focusNames_) {
            App& app = desktop_->apps[focus.app];
            if (focus.element) {
                auto found = app.nodeByID.find(*focus.element);
                if (found == app.nodeByID.end()) fail(child(focus.pointer, "focused"), "unknown element id \"" + *focus.element + "\"");
                // Also makes the element's window the focused one.
                desktop_->moveFocus(focus.app, found->second);
            }
            if (focus.window) {
                auto found = app.nodeByID.find(*focus.window);
                if (found == app.nodeByID.end() || app.nodes[static_cast<size_t>(found->second)].kind != NodeKind::window) {
                    fail(child(focus.pointer, "focusedWindow"), "no window with id \"" + *focus.window + "\"");
                }
                // Set after the focused element, so an explicit window wins over the one that
                // element lies in.
                app.focusedWindow = found->second;
            }
            // With neither field deciding it, the first open and accessible window in file order
            // gets the focus. An app without such a window keeps -1.
            if (app.focusedWindow < 0) {
                for (const Window& window : app.windows) {
                    if (window.open && window.accessible) {
                        app.focusedWindow = window.node;
                        break;
                    }
                }
            }
        }
    }

    // ---- installed apps and recent use

    void loadInstalled(const JSON& installed, const std::string& pointer) {
        // Runs after the apps are loaded, as "launches" refers to them by process id.
        expectArray(installed, pointer);
        for (size_t i = 0; i < installed.size(); ++i) {
            std::string at = child(pointer, i);
            const JSON& entry = installed[i];
            expectObject(entry, at, {"path", "bundleIdentifier", "name", "executablePath", "windowClass", "launches", "icon"});
            Installed app;
            auto path = optionalString(entry, at, "path");
            if (!path) fail(at, "missing field \"path\"");
            app.info.path = *path;
            app.info.bundleIdentifier = optionalString(entry, at, "bundleIdentifier");
            app.info.name = optionalString(entry, at, "name");
            app.info.executablePath = optionalString(entry, at, "executablePath");
            app.info.windowClass = optionalString(entry, at, "windowClass");
            if (const JSON* launches = member(entry, at, "launches"); launches && !launches->is_null()) {
                pid_t pid = static_cast<pid_t>(integerInRange(*launches, child(at, "launches"), 1, INT32_MAX));
                // Checks that the app is described in the file, not that it is stopped.
                if (!desktop_->appByPID(pid)) fail(child(at, "launches"), "no app with process id " + std::to_string(pid));
                app.launches = pid;
            }
            if (const JSON* icon = member(entry, at, "icon"); icon && !icon->is_null()) app.icon = colour(*icon, child(at, "icon"));
            desktop_->installed.push_back(std::move(app));
        }
    }

    void loadRecent(const JSON& recent, const std::string& pointer) {
        // The entries keep their file order. They are not matched against the running or installed
        // apps, so a path may name an app that appears nowhere else.
        expectArray(recent, pointer);
        for (size_t i = 0; i < recent.size(); ++i) {
            std::string at = child(pointer, i);
            const JSON& entry = recent[i];
            expectObject(entry, at, {"path", "bundleIdentifier", "name", "lastUsed", "useCount", "backgroundOnly", "agentApp"});
            RecentAppUse use;
            auto path = optionalString(entry, at, "path");
            if (!path) fail(at, "missing field \"path\"");
            use.path = *path;
            use.bundleIdentifier = optionalString(entry, at, "bundleIdentifier");
            use.name = optionalString(entry, at, "name");
            // Absent and null both leave the date unknown instead of setting it to zero.
            use.lastUsedDate = optionalNumber(entry, at, "lastUsed");
            if (const JSON* count = member(entry, at, "useCount"); count && !count->is_null()) use.useCount = integer(*count, child(at, "useCount"));
            use.isBackgroundOnly = optionalBool(entry, at, "backgroundOnly").value_or(false);
            use.isAgentApp = optionalBool(entry, at, "agentApp").value_or(false);
            desktop_->recent.push_back(std::move(use));
        }
    }

    // The focus an app asks for, as ids. Either may be missing, and resolvePending then falls back
    // to defaults.
    struct FocusNames {
        size_t app;
        std::optional<std::string> element;
        std::optional<std::string> window;
        std::string pointer;
    };

    std::string source_;
    std::string base_;
    std::unique_ptr<Desktop> desktop_;
    // Targets of effects and of hit testing, from all apps.
    std::vector<PendingTarget> pendingTargets_;
    std::vector<FocusNames> focusNames_;
    // The ids of the app being loaded, declared further down or not; cleared when the next app
    // starts.
    std::set<std::string> knownIDs_;
    std::set<uint32_t> windowNumbers_;
    // The number for the next window that does not state one; kept above all numbers used so far.
    uint32_t nextWindowNumber_ = 1;
    size_t elements_ = 0;     // loaded
    // Counted separately from the loaded elements: this pass runs ahead of loading, app by app,
    // and a shared counter would count every element twice.
    size_t collected_ = 0;    // seen while gathering ids
    size_t listMembers_ = 0;  // of every list value
};

}  // namespace

std::unique_ptr<Desktop> loadDesktop(const nlohmann::ordered_json& document, const std::string& sourceName,
                                     const std::string& baseDirectory) {
    // A new loader for each document, since its counters and pending lists are not reset. The
    // limits on text size and file nesting are applied by the two functions below, not here.
    return Loader(sourceName, baseDirectory).load(document);
}

std::unique_ptr<Desktop> loadDesktopFromText(const std::string& text, const std::string& sourceName,
                                             const std::string& baseDirectory) {
    if (auto offset = jsonNestingExcessOffset(text, maximumFileNesting)) {
        // The offset counts from 0, while the message counts bytes from 1, like the position in
        // the parser's own errors.
        throw PlatformUnavailableError(sourceName + ": arrays and objects nest deeper than " + std::to_string(maximumFileNesting) +
                                       " levels (at byte " + std::to_string(*offset + 1) + ")");
    }
    JSON document;
    try {
        document = JSON::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw PlatformUnavailableError(sourceName + ": not valid JSON (at byte " + std::to_string(error.byte) + ")");
    } catch (const nlohmann::json::out_of_range& error) {
        // A number too large for any type (1e400).
        auto offset = numberTokenOffset(text, error.what());
        throw PlatformUnavailableError(sourceName + ": a number is out of range" +
                                       (offset ? " (at byte " + std::to_string(*offset + 1) + ")" : std::string()));
    } catch (const nlohmann::json::exception&) {
        throw PlatformUnavailableError(sourceName + ": not valid JSON");
    }
    return loadDesktop(document, sourceName, baseDirectory);
}

std::unique_ptr<Desktop> loadDesktopFromFile(const std::string& path) {
    // The size limit is passed to the reader, so a file beyond it is refused before any parsing.
    auto file = readOutsideFile(path, largestDesktopFile);
    if (!file.contents) throw PlatformUnavailableError(path + ": cannot read the desktop file: " + file.refusal);
    // A bare file name has no parent directory, so relative paths inside the file are then taken
    // from ".".
    std::string base = std::filesystem::path(path).parent_path().string();
    return loadDesktopFromText(*file.contents, path, base.empty() ? "." : base);
}

}  // namespace tactory::sim
