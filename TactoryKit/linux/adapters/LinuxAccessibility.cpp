/*
 * Serves accessibility reads, writes, actions and background input for Linux apps by translating
 * them into AT-SPI calls over one bus connection. A call turns its element into a handle or its
 * process id into an app on the bus, handles app roots and the system-wide element apart, then
 * passes the work to the helper objects built on the connection. Those helpers live and die with
 * it: connectTo builds them and ensureBus drops and rebuilds them when the bus is lost. Calls that
 * start from a process id go through ensureBus; those that start from an element do not reconnect.
 * The remembered focus ties the calls together, since writes and focus requests set it and typing
 * and keys use it.
 */
#include "LinuxAccessibility.h"

#include <X11/keysym.h>
#include <atspi/atspi-constants.h>

#include <algorithm>
#include <mutex>

#include "AccessibilityVocabulary.h"
#include "AtspiActions.h"
#include "AtspiAttributes.h"
#include "AtspiBackgroundInput.h"
#include "AtspiBus.h"
#include "AtspiChoice.h"
#include "AtspiFocusMemory.h"
#include "AtspiFocusSearch.h"
#include "AtspiHandles.h"
#include "AtspiHitTesting.h"
#include "AtspiMenuPath.h"
#include "AtspiNode.h"
#include "AtspiNodeFacts.h"
#include "AtspiToolkitQuirks.h"
#include "AtspiTreeReads.h"
#include "AtspiWrites.h"
#include "BusReconnection.h"
#include "LinuxWindowSystem.h"
#include "OwnProcesses.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

// How long an app's change events must have been quiet before the state after an action is read.
constexpr std::chrono::milliseconds appliedChangesQuiet{40};

// The accessibility service: resolves handles, then answers reads from the attribute tables,
// writes and actions through their AT-SPI calls. Every call holds one lock: the bus connection,
// the tree reads and the toolkit facts are shared.
class LinuxAccessibility final : public LinuxAccessibilityService {
public:
    // A missing address or a failed connection does not throw: the reason goes to problem_, the
    // bus objects stay null, and ensureBus tries again on later calls.
    LinuxAccessibility(const LinuxSession& session, WindowOriginsOpener windowOrigins)
        : session_(session), windowOrigins_(std::move(windowOrigins)) {
        if (!session.accessibilityBusAddress) {
            problem_ = session.accessibilityBusProblem();
            return;
        }
        connectTo(*session.accessibilityBusAddress);
    }

    // Looks at the bus at once instead of waiting for the pacer, since the caller wants its
    // present state.
    std::string busProblem() override {
        std::lock_guard lock(mutex_);
        if (!ensureBus(true)) return lostProblem_;
        // The flag is set by a connection made in ensureBus and is not cleared again, so the empty
        // registry keeps being reported until an app joins. A registry that fails to answer is not
        // reported here.
        if (reconnected_) {
            auto apps = atspiRegistryApps(*reads_);
            if (apps.ok() && apps->empty()) {
                return "The accessibility bus came back at " + bus_->address() +
                       ", but no app is on it yet: apps join it when they start, so restart the apps you want to use.";
            }
        }
        return "";
    }

    // Accessibility works when the bus lists an app that is not this program's own: our windows
    // (the onboarding window among them) join the bus as they open, and would otherwise count as
    // the grant they ask for. An app whose process the bus cannot name counts as another's.
    bool isProcessTrusted() override {
        std::lock_guard lock(mutex_);
        if (!ensureBus()) return false;
        auto apps = atspiRegistryApps(*reads_);
        // A registry that does not answer may be a bus that went away since the last look.
        if (!apps.ok() && bus_->lost()) {
            if (!ensureBus(true)) return false;
            apps = atspiRegistryApps(*reads_);
        }
        if (!apps.ok()) return false;
        // The bus names are handed over together before processOf is asked about them one by one
        // below.
        std::vector<std::string> busNames;
        for (const auto& app : *apps) busNames.push_back(app.bus);
        bus_->learnProcessesOf(busNames);
        return std::any_of(apps->begin(), apps->end(), [this](const AtspiRef& app) {
            auto pid = bus_->processOf(app.bus);
            return !pid || !isThisProgramsProcess(*pid);
        });
    }

    // An app that is not on the bus, or a bus that is down, still gives an element: a pending one
    // made from the process id. Callers therefore learn of the absence from later calls on it, not
    // from this one.
    AXElement applicationElement(pid_t pid) override {
        std::lock_guard lock(mutex_);
        if (ensureBus()) {
            if (auto ref = atspiAppForProcess(*reads_, pid)) return atspiElement(*ref);
        }
        return atspiPendingApplicationElement(pid);
    }

    AXElement systemWideElement() override { return atspiSystemWideElement(); }

    AXResult<std::vector<std::string>> attributeNames(const AXElement& element) override {
        std::lock_guard lock(mutex_);
        auto handle = resolveAtspiHandle(reads_.get(), element);
        if (!handle.ok()) return handle.error();
        if (handle->systemWide) return atspiSystemWideAttributeNames();
        if (isAtspiAppRoot(handle->ref)) return atspiApplicationAttributeNames();
        // Fields are fetched by mask and each carries its own error, so the error of the basic
        // field has to be checked before the node's interfaces or states are believed.
        AtspiNodePtr node = reads_->node(handle->ref, fieldBit(AtspiField::basic));
        if (node->error(AtspiField::basic) != AXError::success) return node->error(AtspiField::basic);
        return atspiObjectAttributeNames(*readers_, *node);
    }

    AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
        std::lock_guard lock(mutex_);
        auto handle = resolveAtspiHandle(reads_.get(), element);
        if (!handle.ok()) return handle.error();
        if (handle->systemWide) return atspiSystemWideAttribute(*readers_, attribute);
        if (isAtspiAppRoot(handle->ref)) return atspiApplicationAttribute(*readers_, handle->ref, attribute);
        return atspiObjectAttribute(*readers_, handle->ref, attribute);
    }

    // Answers from the interfaces and states the object reports, without trying a write. App roots
    // and the system-wide element have nothing settable, and an unknown attribute gives false, not
    // an error.
    AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) override {
        std::lock_guard lock(mutex_);
        auto handle = resolveAtspiHandle(reads_.get(), element);
        if (!handle.ok()) return handle.error();
        if (handle->systemWide || isAtspiAppRoot(handle->ref)) return false;
        AtspiNodePtr node = reads_->node(handle->ref, fieldBit(AtspiField::basic));
        if (node->error(AtspiField::basic) != AXError::success) return node->error(AtspiField::basic);
        if (attribute == ax::attribute::value) return atspiValueIsSettable(*node);
        if (attribute == ax::attribute::focused) {
            // The same two conditions giveFocus checks, so the answer here and the outcome of
            // setting focus agree.
            return bool(node->interfaces & AtspiInterface::component) && node->hasState(ATSPI_STATE_FOCUSABLE);
        }
        if (attribute == ax::attribute::selectedTextRange) return bool(node->interfaces & AtspiInterface::text);
        if (attribute == ax::attribute::selectedChildren) return bool(node->interfaces & AtspiInterface::selection);
        if (attribute == ax::attribute::selected) return atspiCanBeChosen(*reads_, handle->ref);
        return false;
    }

    // Picks the AT-SPI call by attribute. A success on an editable object through value or
    // selectedTextRange also makes it the app's remembered focus, so that text typed afterwards
    // without naming an element goes to the field just written.
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override {
        std::lock_guard lock(mutex_);
        auto handle = resolveAtspiHandle(reads_.get(), element);
        if (!handle.ok()) return handle.error();
        if (handle->systemWide || isAtspiAppRoot(handle->ref)) return AXError::attributeUnsupported;
        const AtspiRef& ref = handle->ref;
        AtspiNodePtr node = reads_->node(ref, fieldBit(AtspiField::basic));
        if (node->error(AtspiField::basic) != AXError::success) return node->error(AtspiField::basic);
        if (attribute == ax::attribute::focused) return giveFocus(*node, value);
        if (attribute == ax::attribute::value) {
            AXError written = atspiWriteValue(*bus_, *node, value);
            // Only editable text is remembered: setting the value of, say, a slider must not
            // redirect later typing to it.
            if (written == AXError::success && (node->interfaces & AtspiInterface::editableText)) focus_.remember(ref);
            return written;
        }
        if (attribute == ax::attribute::selectedTextRange) {
            if (!(node->interfaces & AtspiInterface::text)) return AXError::attributeUnsupported;
            AXError moved = atspiSetCaret(*bus_, ref, value);
            if (moved == AXError::success && (node->interfaces & AtspiInterface::editableText)) focus_.remember(ref);
            return moved;
        }
        if (attribute == ax::attribute::selected) {
            // An object can be chosen but not unchosen this way: 1 goes on, while 0 or a value
            // that is not a number is refused.
            if (value.numberValue() != 1.0) return AXError::illegalArgument;
            return atspiChoose(*bus_, *reads_, ref);
        }
        if (attribute == ax::attribute::selectedChildren) {
            if (!(node->interfaces & AtspiInterface::selection)) return AXError::attributeUnsupported;
            auto elements = value.elementList();
            if (!elements) return AXError::illegalArgument;
            std::vector<AtspiRef> children;
            // All children are resolved before the selection is touched, so one bad element in the
            // list leaves the selection as it was.
            for (const auto& child : *elements) {
                auto childHandle = resolveAtspiHandle(reads_.get(), child);
                if (!childHandle.ok()) return childHandle.error();
                if (childHandle->systemWide) return AXError::illegalArgument;
                children.push_back(childHandle->ref);
            }
            return atspiSelectChildren(*bus_, ref, children);
        }
        return AXError::attributeUnsupported;
    }

    AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) override {
        std::lock_guard lock(mutex_);
        auto actions = actionsOf(element);
        if (!actions.ok()) return actions.error();
        std::vector<std::string> names;
        for (const auto& action : *actions) names.push_back(action.name);
        return names;
    }

    AXError performAction(const AXElement& element, std::string_view action) override {
        std::lock_guard lock(mutex_);
        auto actions = actionsOf(element);
        // Callers of an action expect an error about actions, so the attribute error is translated
        // and other errors pass through unchanged.
        if (!actions.ok()) return actions.error() == AXError::attributeUnsupported ? AXError::actionUnsupported
                                                                                   : actions.error();
        auto found = std::find_if(actions->begin(), actions->end(), [&](const AtspiActionName& a) { return a.name == action; });
        if (found == actions->end()) return AXError::actionUnsupported;
        // App roots and the system-wide element have an empty action list and have returned above,
        // so this handle names an object inside an app.
        const AtspiRef& ref = element.payload<AtspiElementHandle>()->ref;
        // The menu bookkeeping sees the object first. If it returns a result, that result stands
        // and DoAction is not sent.
        if (auto held = menus_->beforeAction(ref)) return *held;
        // DoAction takes a number. The index stored in the entry is sent, not the entry's position
        // in the translated list, because the two need not be equal.
        AtspiReply reply = bus_->call({ref.bus, ref.path, "org.a11y.atspi.Action", "DoAction",
                                       {int32_t(found->index)}, "b"});
        if (!reply.ok()) return reply.error;
        bool done = reply.values().boolean();
        // A reply can arrive and still say false, meaning the app did not perform the action. The
        // menus are told only of actions that were done.
        if (done) menus_->afterAction(ref);
        return done ? AXError::success : AXError::failure;
    }

    // The system-wide element searches the registry's apps in hit-test order and the first app
    // with a hit wins, so the order decides between overlapping windows. Other elements search
    // only their own app.
    AXResult<AXElement> elementAtPosition(const AXElement& applicationOrSystemWide, Point point) override {
        std::lock_guard lock(mutex_);
        auto handle = resolveAtspiHandle(reads_.get(), applicationOrSystemWide);
        if (!handle.ok()) return handle.error();
        std::vector<AtspiRef> apps;
        if (handle->systemWide) {
            auto all = atspiRegistryApps(*reads_);
            if (!all.ok()) return all.error();
            apps = atspiAppsInHitTestOrder(*reads_, *quirks_, *all, point);
        } else {
            // The search starts at the app's root even when the element given is one deep inside
            // it.
            apps.push_back({handle->ref.bus, atspiRootPath});
        }
        for (const auto& app : apps) {
            if (auto hit = atspiHitTest(*reads_, *quirks_, app, point)) return atspiElement(*hit);
        }
        return AXError::noValue;
    }

    AXResult<pid_t> processIdentifier(const AXElement& element) override {
        std::lock_guard lock(mutex_);
        auto handle = resolveAtspiHandle(reads_.get(), element);
        if (!handle.ok()) return handle.error();
        if (handle->systemWide) return AXError::illegalArgument;
        auto pid = bus_->processOf(handle->ref.bus);
        if (!pid) return AXError::invalidUIElement;
        return *pid;
    }

    void beginTreeRead(const AXElement& applicationElement) override {
        std::lock_guard lock(mutex_);
        auto handle = resolveAtspiHandle(reads_.get(), applicationElement);
        if (!handle.ok() || handle->systemWide) return;
        const std::string& busName = handle->ref.bus;
        // When a read of this app is already open, begin is called with empty options, which
        // spares asking for the toolkit facts again. Both branches call begin, to match the end
        // call made by endTreeRead.
        if (reads_->activeCache(busName)) {
            reads_->begin(busName, {});
            return;
        }
        // Looked up once and copied into the callback below, which is used for the nodes of the
        // read and so must not refer to this function's locals.
        bool identifiers = quirks_->publishesIdentifiers(busName);
        reads_->begin(busName, {quirks_->walkedChildren(busName),
                                [identifiers](const AtspiNode& node, bool textsOnly) {
                                    return atspiDetailFields(node, textsOnly, identifiers);
                                },
                                quirks_->childCountsHold(busName), quirks_->appCacheIsBounded(busName),
                                quirks_->namesComeLate(busName), std::nullopt});
    }

    std::vector<std::string> treeReadNotes(const AXElement& applicationElement) override {
        std::lock_guard lock(mutex_);
        auto handle = resolveAtspiHandle(reads_.get(), applicationElement);
        if (!handle.ok() || handle->systemWide) return {};
        return reads_->notes(handle->ref.bus);
    }

    void endTreeRead(const AXElement& applicationElement) override {
        std::lock_guard lock(mutex_);
        auto handle = resolveAtspiHandle(reads_.get(), applicationElement);
        if (!handle.ok() || handle->systemWide) return;
        reads_->end(handle->ref.bus);
    }

    // Waits until the app's change events have been quiet for 40 ms, with bound as the limit, so
    // that a state read after an action shows its effect. An element that does not resolve, or the
    // system-wide one, returns at once.
    void awaitAppliedChanges(const AXElement& applicationElement, std::chrono::milliseconds bound) override {
        std::string busName;
        {
            std::lock_guard lock(mutex_);
            auto handle = resolveAtspiHandle(reads_.get(), applicationElement);
            if (!handle.ok() || handle->systemWide) return;
            busName = handle->ref.bus;
        }
        bus_->awaitChangesAfterOwnCall(busName, bound, appliedChangesQuiet);
    }

    void readWaitingEvents() override {
        if (bus_) bus_->readEventsUnlessBusy();
    }

    // Empty when the process is not on the bus.
    std::string toolkitOf(pid_t pid) override {
        std::lock_guard lock(mutex_);
        auto app = appOf(pid);
        return app ? quirks_->toolkitLabel(app->bus) : "";
    }

    PostResult clickAt(pid_t pid, Point point, bool perform) override {
        std::lock_guard lock(mutex_);
        auto app = appOf(pid);
        if (!app) return notOnBus(pid);
        // The context is built anew for each call, because a reconnection replaces the bus, the
        // tree reads and the toolkit facts it is made from. appOf must come first, as it may be
        // what reconnects.
        AtspiInputContext context{*bus_, *reads_, *quirks_, focus_};
        return atspiClickAt(context, *app, point, perform);
    }

    PostResult scrollAt(pid_t pid, Point point, int32_t deltaY, int32_t deltaX) override {
        std::lock_guard lock(mutex_);
        auto app = appOf(pid);
        if (!app) return notOnBus(pid);
        AtspiInputContext context{*bus_, *reads_, *quirks_, focus_};
        return atspiScrollAt(context, *app, point, deltaY, deltaX);
    }

    PostResult typeText(pid_t pid, const std::string& text) override {
        std::lock_guard lock(mutex_);
        auto app = appOf(pid);
        if (!app) return notOnBus(pid);
        AtspiInputContext context{*bus_, *reads_, *quirks_, focus_};
        return atspiTypeText(context, *app, text);
    }

    PostResult pressKey(pid_t pid, const KeyCombination& combination, const std::string& typedCharacter) override {
        std::lock_guard lock(mutex_);
        auto app = appOf(pid);
        if (!app) return notOnBus(pid);
        // Escape closes the innermost menu held open for this app and counts as delivered. If no
        // menu was closed, or the combination differs in any way from this one, the key takes the
        // ordinary path below.
        if (combination == KeyCombination{0, XK_Escape} && menus_->closeInnermost(app->bus)) return {PostStatus::delivered, ""};
        AtspiInputContext context{*bus_, *reads_, *quirks_, focus_};
        return atspiPressKey(context, *app, combination, typedCharacter);
    }

    bool closeOpenMenu(pid_t pid) override {
        std::lock_guard lock(mutex_);
        auto app = appOf(pid);
        return app && menus_->closeInnermost(app->bus);
    }

    // Does not call ensureBus: without a bus menus_ is null and there is nothing to close, and
    // connecting again just for that would serve no purpose.
    void closeMenusThisProcessOpened() override {
        std::lock_guard lock(mutex_);
        if (menus_) menus_->closeAll();
    }

    // Finds where keys for the app should land and returns that window's name. The focused element
    // decides first, then the remembered one, then the active window, then the first window
    // listed. Absent means no app, no window or an unreadable window, whereas an empty string is a
    // window without a name.
    std::optional<std::string> prepareKeyTarget(pid_t pid) override {
        std::lock_guard lock(mutex_);
        auto app = appOf(pid);
        if (!app) return std::nullopt;
        std::optional<AtspiRef> window;
        std::optional<AtspiRef> focused = atspiFocusedElementOf(*reads_, *app);
        if (!focused) focused = focus_.recall(*reads_, app->bus);
        if (focused) {
            window = quirks_->topLevelOf(*focused);
            AtspiNodePtr node = reads_->node(*focused, fieldBit(AtspiField::basic) | fieldBit(AtspiField::actions));
            // An element known only from memory lacks the focused state. If it offers an action
            // named "setfocus" in any letter case, the first such action is run. Its reply is
            // ignored, because the window's name is still wanted when it fails.
            if (!node->hasState(ATSPI_STATE_FOCUSED)) {
                for (size_t index = 0; index < node->actions.size(); ++index) {
                    if (asciiLowercased(node->actions[index]) != "setfocus") continue;
                    bus_->call({focused->bus, focused->path, "org.a11y.atspi.Action", "DoAction", {int32_t(index)}, "b"});
                    break;
                }
            }
        }
        if (!window) window = atspiActiveWindowOf(*reads_, *app);
        if (!window) {
            auto windows = atspiWindowsOf(*reads_, *app);
            if (!windows.empty()) window = windows.front()->ref;
        }
        if (!window) return std::nullopt;
        AtspiNodePtr node = reads_->node(*window, fieldBit(AtspiField::basic));
        if (node->error(AtspiField::basic) != AXError::success) return std::nullopt;
        return node->name;
    }

private:
    // Builds the helpers in the order they depend on each other, each one taking references to
    // those before it. On failure only problem_ changes, so the caller must have cleared the old
    // objects already.
    bool connectTo(const std::string& address) {
        std::string problem;
        auto bus = AtspiBus::connect(address, problem);
        if (!bus) {
            problem_ = problem;
            return false;
        }
        bus_ = std::move(bus);
        reads_ = std::make_unique<AtspiTreeReads>(*bus_);
        quirks_ = std::make_unique<AtspiToolkitQuirks>(*reads_, windowOrigins_);
        readers_ = std::make_unique<AtspiReaders>(AtspiReaders{*reads_, *quirks_, focus_});
        menus_ = std::make_unique<AtspiMenuPath>(*bus_, *reads_, *quirks_);
        // The toolkit facts keep a plain pointer to the menus, so neither of the two may be
        // replaced without the other.
        quirks_->setHeldMenus([menus = menus_.get()](const AtspiNode& parent) { return menus->holdsOpen(parent); });
        reads_->enableAppCaches();
        return true;
    }

    // Notices a bus that went away (it restarted, or its session did) and connects again, to where
    // the bus is now; also tries again when there was no bus to begin with. Looks at most every
    // quarter second (or `now`), at the first call of a tool's work, so that a restarted bus serves
    // the next call of a long session. False when there is no bus; lostProblem_ says why.
    bool ensureBus(bool now = false) {
        // Between looks the answer is only whether a bus object exists. With the pacer at 250 ms,
        // a call 100 ms after the last look may still be told true although the bus has just gone.
        if (!busCheck_.due() && !now) return bus_ != nullptr;
        if (bus_ && !bus_->lost()) return true;
        // Copied before the bus is dropped. An empty value later means that there was no bus
        // object at the start of this look.
        std::string lostAddress = bus_ ? bus_->address() : "";
        // Dropped in the reverse order of connectTo, so that no helper outlives what it refers to.
        menus_.reset();
        readers_.reset();
        quirks_.reset();
        reads_.reset();
        bus_.reset();
        // Starts from the earlier problem, so the message has a reason to give even when there is
        // no address to try.
        std::string lastProblem = problem_;
        // A bus that served and went away is looked for where the session bus says it is now (asking
        // makes the launcher start one); a bus that never answered only where it was named, so that
        // a process started without a bus does not start one.
        std::vector<std::string> addresses =
            lostAddress.empty()
                ? std::vector<std::string>{busAddressWithoutGUID(session_.accessibilityBusAddress.value_or(""))}
                : accessibilityBusAddressesNow(session_.sessionBusAddress, session_.accessibilityBusAddress);
        // The address from the session is tried without its GUID: a restarted D-Bus server has a
        // new one, and connecting with the old one would fail. The entry can be empty when no
        // address was ever found.
        for (const std::string& address : addresses) {
            if (address.empty()) continue;
            if (connectTo(address)) {
                lostProblem_.clear();
                reconnected_ = true;
                return true;
            }
            lastProblem = problem_;
        }
        // Only the look that finds the bus gone writes the message. Later failed looks leave it in
        // place, and a successful connection clears it.
        if (!lostAddress.empty()) {
            lostProblem_ =
                "The accessibility bus at " + lostAddress + " went away and cannot be reached again" +
                (lastProblem.empty() ? std::string(".") : " (" + lastProblem + ").") +
                " Restart it with /usr/libexec/at-spi-bus-launcher --launch-immediately, then restart the apps.";
        }
        return false;
    }

    // Absent both when there is no bus and when the process is not on it; the input methods report
    // the two alike through notOnBus.
    std::optional<AtspiRef> appOf(pid_t pid) {
        if (!ensureBus()) return std::nullopt;
        return atspiAppForProcess(*reads_, pid);
    }

    static PostResult notOnBus(pid_t pid) {
        return {PostStatus::unsupported, "Process " + std::to_string(pid) + " is not on the accessibility bus."};
    }

    // Focus is given, never taken away. `Component.GrabFocus` activates the object's window, which
    // would take the user's focus: it is only used while the app's window is active already. In the
    // background the object becomes the app's remembered focus instead (AtspiFocusMemory), where
    // typing and keys addressed to the app go.
    AXError giveFocus(const AtspiNode& node, const AXValue& value) {
        if (!(node.interfaces & AtspiInterface::component)) return AXError::attributeUnsupported;
        auto wanted = value.numberValue();
        if (!wanted) return AXError::illegalArgument;
        // Zero asks to take focus away, which is not offered, so it is reported as unsupported and
        // not as a bad value.
        if (*wanted == 0) return AXError::attributeUnsupported;
        if (!node.hasState(ATSPI_STATE_FOCUSABLE)) return AXError::attributeUnsupported;
        // An object whose top-level window cannot be found counts as being in the background, so
        // it is remembered and no grab is sent.
        auto window = quirks_->topLevelOf(node.ref);
        AtspiNodePtr windowNode = window ? reads_->node(*window, fieldBit(AtspiField::basic)) : nullptr;
        bool windowActive = windowNode && windowNode->hasState(ATSPI_STATE_ACTIVE);
        if (!windowActive) {
            focus_.remember(node.ref);
            return AXError::success;
        }
        AtspiReply reply = bus_->call({node.ref.bus, node.ref.path, "org.a11y.atspi.Component", "GrabFocus", {}, "b"});
        if (!reply.ok()) return reply.error;
        bool done = reply.values().boolean();
        // Remembered here too, so that typing still reaches this object after the user moves to
        // another window.
        if (done) focus_.remember(node.ref);
        return done ? AXError::success : AXError::failure;
    }

    AXResult<std::vector<AtspiActionName>> actionsOf(const AXElement& element) {
        auto handle = resolveAtspiHandle(reads_.get(), element);
        if (!handle.ok()) return handle.error();
        if (handle->systemWide || isAtspiAppRoot(handle->ref)) return std::vector<AtspiActionName>{};
        AtspiNodePtr node = reads_->node(handle->ref, fieldBit(AtspiField::basic) | fieldBit(AtspiField::actions));
        AXError error = node->error(AtspiField::actions);
        // An object that is readable but has no actions gives an empty list. Only an object that
        // cannot be read gives an error.
        if (error == AXError::attributeUnsupported && node->error(AtspiField::basic) == AXError::success) {
            return std::vector<AtspiActionName>{};
        }
        if (error != AXError::success) return error;
        // The kind of owner affects how the toolkit's action names are translated. If the basic
        // field could not be read, the object is treated as not editable.
        bool editable = node->error(AtspiField::basic) == AXError::success && (node->interfaces & AtspiInterface::editableText);
        return axActionsForAtspiActions(node->actions, editable ? AtspiActionOwner::editableText : AtspiActionOwner::other);
    }

    const LinuxSession session_;
    WindowOriginsOpener windowOrigins_;  // for the toolkit facts of every bus connected
    // Why no address was found at the start, or why the last connection attempt failed.
    std::string problem_;
    std::string lostProblem_;   // set while a bus that went away cannot be reached again
    bool reconnected_ = false;  // the bus went away once and was connected again
    BusCheckPacer busCheck_{std::chrono::milliseconds(250)};
    // This pointer and those to the reads, quirks, readers and menus are null together while there
    // is no bus. They are set only by connectTo and cleared only by ensureBus.
    std::unique_ptr<AtspiBus> bus_;
    std::unique_ptr<AtspiTreeReads> reads_;
    std::unique_ptr<AtspiToolkitQuirks> quirks_;
    std::unique_ptr<AtspiReaders> readers_;
    // Held by value and not reset on reconnection, unlike the objects around it; the readers and
    // the input contexts are given this same object.
    AtspiFocusMemory focus_;
    std::unique_ptr<AtspiMenuPath> menus_;
    std::recursive_mutex mutex_;
};

}  // namespace

// Hands over the means of opening window origins rather than the origins themselves, because each
// new connection builds its toolkit facts from it again.
std::unique_ptr<LinuxAccessibilityService> makeLinuxAccessibility(const LinuxSession& session) {
    return std::make_unique<LinuxAccessibility>(session, linuxWindowOrigins(session));
}

}  // namespace tactory
