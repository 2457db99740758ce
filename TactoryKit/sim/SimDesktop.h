#pragma once

// The state of one simulated desktop: apps, their element trees and windows, focus, the window
// order, installed apps, permissions and the event log. Loaded once from a JSON file
// (SimDesktopLoader.cpp) and changed only by the calls the sim services receive, under one lock.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "AccessibilityVocabulary.h"
#include "Platform.h"

namespace tactory::sim {

// Attribute names are interned per desktop: reads compare small numbers instead of texts. The
// vocabulary's attribute names have fixed numbers, their places in its table; the file's other
// names are numbered as they are first met.
using AttributeID = uint32_t;

consteval AttributeID vocabularyAttributeID(std::string_view name) {
    auto index = ax::indexOf(ax::attribute::all, name);
    if (!index) throw "not an attribute of the vocabulary";
    return static_cast<AttributeID>(*index);
}

namespace attr {
#define TACTORY_SIM_ATTRIBUTE_ID(name, text) inline constexpr AttributeID name = vocabularyAttributeID(text);
TACTORY_AX_ATTRIBUTES(TACTORY_SIM_ATTRIBUTE_ID)
#undef TACTORY_SIM_ATTRIBUTE_ID
inline constexpr AttributeID builtinCount = std::size(ax::attribute::all);
}  // namespace attr

class AttributeTable {
public:
    AttributeTable();
    AttributeID intern(std::string_view name);
    std::optional<AttributeID> find(std::string_view name) const;
    const std::string& name(AttributeID id) const { return names_[id]; }

private:
    // Open addressing over a power-of-two table of ids (-1 for empty), hashed on the length and a
    // few characters: every read looks its name up, so the lookup must be cheaper than a full hash.
    static size_t quickHash(std::string_view name);
    void insertSlot(AttributeID id);
    std::vector<std::string> names_;
    std::vector<int32_t> slots_;
};

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
};

// What an action does to the desktop. Targets are element ids of the same app; an empty target is
// the element the action was performed on (for window operations: its window).
struct Effect {
    enum class Kind { setAttribute, toggleAttribute, insertText, focus, select, show, hide, openWindow, closeWindow, raise, activate, quit };
    Kind kind = Kind::setAttribute;
    AttributeID attribute = 0;  // setAttribute, toggleAttribute
    AXValue value;          // setAttribute
    std::string text;       // insertText
    std::string target;
};

struct Action {
    std::string name;
    std::vector<Effect> effects;
};

enum class NodeKind { application, window, element };

// One accessibility element of an app (the application element and the windows are nodes too).
struct Node {
    NodeKind kind = NodeKind::element;
    std::string id;  // unique within the app; generated ids start with "@"
    std::string identity;  // "pid/id", the identity of the node's handles
    int parent = -1;
    std::vector<int> children;
    int window = -1;  // the window node holding this element, -1 for the application element
    int windowSlot = -1;  // for a window node: its index in the app's windows
    std::vector<std::pair<AttributeID, AXValue>> attributes;  // declared, in file order
    std::set<std::string, std::less<>> settable;
    std::vector<Action> actions;
    std::map<std::string, AXError, std::less<>> readErrors;
    std::map<std::string, AXError, std::less<>> writeErrors;
    std::map<std::string, AXError, std::less<>> actionErrors;
    std::optional<Rect> frame;
    bool hidden = false;
    bool reactsToClicks = false;
    bool reactsToScrolling = false;
    bool ignoresWrites = false;           // settable writes answer success and change nothing
    std::optional<int64_t> textLimit;     // the most characters a text value keeps
    std::optional<Colour> colour;
    std::string hitTarget;  // element id answered instead of this element by hit testing

    const AXValue* attribute(AttributeID name) const;
    void setAttribute(AttributeID name, AXValue value);
};

struct Window {
    int node = -1;
    uint32_t number = 0;
    int64_t layer = 0;
    bool open = true;
    bool onScreen = true;
    bool accessible = true;  // listed in the app's "AXWindows"
    bool captureFails = false;
    std::optional<std::string> listTitle;  // the title the window list reports
    Colour background{236, 236, 236, 255};
};

struct App {
    RunningApp info;
    bool running = true;
    bool hung = false;  // every accessibility read of the app fails with cannotComplete
    bool refusesActivation = false;
    std::vector<Node> nodes;  // nodes[0] is the application element
    std::unordered_map<std::string, int> nodeByID;
    std::vector<Window> windows;
    int menuBar = -1;
    int focusedElement = -1;
    int focusedWindow = -1;  // node index

    const Window* windowOfNode(int node) const;
    Window* windowOfNode(int node);
};

struct Installed {
    InstalledApp info;
    std::optional<pid_t> launches;  // the not-yet-running app that launching this one starts
    std::optional<Colour> icon;
};

// A reference from an element handle to a node.
struct NodeRef {
    size_t app = 0;
    int node = -1;
};

class Desktop {
public:
    std::string sourceName;  // the file name, for messages
    std::vector<DisplayInfo> displays;
    std::vector<App> apps;
    std::vector<Installed> installed;
    std::vector<RecentAppUse> recent;
    bool accessibilityTrusted = true;
    std::optional<std::string> accessibilityServiceProblem;  // the service is down, and why
    bool screenCaptureAllowed = true;
    bool windowListUnavailable = false;
    std::optional<std::string> systemDatabasePath;
    std::optional<std::string> userDatabasePath;
    std::optional<pid_t> frontmost;
    std::map<std::string, AXError, std::less<>> systemWideReadErrors;
    // The private window-server event interface: the symbols it lacks, the status GetProcessForPID
    // answers per process (0 when not listed) and the status every event record is answered with.
    std::set<std::string, std::less<>> missingPrivateSymbols;
    std::map<pid_t, int32_t> processSerialStatus;
    int32_t eventRecordStatus = 0;
    AttributeTable attributeNames;
    double wallClockStart = 1767225600;  // 2026-01-01 00:00:00 UTC
    // Front to back: (app index, window index).
    std::vector<std::pair<size_t, size_t>> windowOrder;

    std::recursive_mutex mutex;

    // Lookups.
    App* appByPID(pid_t pid);
    std::optional<size_t> appIndexByPID(pid_t pid) const;
    // Handles made by `handle` carry the node's address as a hint, checked against this desktop's
    // nodes and the identity before use; other handles are resolved by their identity.
    std::optional<NodeRef> resolve(const AXElement& element) const;
    AXElement handle(size_t app, int node) const;
    static std::string identityOf(pid_t pid, const std::string& nodeID);
    static std::string systemWideIdentity();

    // Whether the node can be reached: the app runs, the node and its ancestors are shown and its
    // window is open.
    bool isAlive(const NodeRef& ref) const;
    bool isWindowOnScreen(size_t app, size_t window) const;

    // Moves the app's windows (or one of them) to the front of their layers.
    void bringToFront(size_t app, std::optional<size_t> window);
    void sortWindowOrder();

    // Performs an action's effects (the caller checked that the action exists and may run).
    void runEffects(const NodeRef& ref, const std::vector<Effect>& effects);
    void moveFocus(size_t app, int node);
    // Keeps the two views of a selection in step: the items' "AXSelected" and the container's
    // "AXSelectedChildren" / "AXSelectedRows" (when declared).
    void selectionListWritten(size_t app, int container);
    void itemSelectionWritten(size_t app, int item);
    void setWindowOpen(size_t app, int windowNode, bool open);

    // The event log: every record is appended, when TACTORY_SIM_EVENT_LOG names a file, to it as one
    // JSON line, and the latest `keptEvents` stay in memory, so a long session does not grow with it.
    static constexpr size_t keptEvents = 4096;
    void record(nlohmann::json event);
    std::vector<nlohmann::json> events() const;
    double virtualSeconds() const;

    // The virtual clock, in nanoseconds since the desktop was loaded.
    std::atomic<int64_t> clockNanoseconds{0};

private:
    std::deque<nlohmann::json> events_;
    uint64_t nextSequence_ = 1;
    bool logFailureReported_ = false;
};

// JSON for a value, as the event log writes it.
nlohmann::json valueToJSON(const AXValue& value);

// Loads a desktop; throws PlatformUnavailableError naming the place in the file.
std::unique_ptr<Desktop> loadDesktopFromFile(const std::string& path);
std::unique_ptr<Desktop> loadDesktopFromText(const std::string& text, const std::string& sourceName,
                                             const std::string& baseDirectory);
std::unique_ptr<Desktop> loadDesktop(const nlohmann::ordered_json& document, const std::string& sourceName,
                                     const std::string& baseDirectory);

// Error names and codes as the desktop file writes them ("cannotComplete" or -25204).
std::optional<AXError> axErrorFromName(const std::string& name);
std::optional<AXError> axErrorFromCode(int64_t code);

}  // namespace tactory::sim
