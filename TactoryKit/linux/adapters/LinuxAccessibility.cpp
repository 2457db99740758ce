#include "LinuxAccessibility.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <mutex>

#include "AccessibilityVocabulary.h"
#include "AtspiActions.h"
#include "AtspiBackgroundInput.h"
#include "AtspiAttributes.h"
#include "AtspiBus.h"
#include "AtspiFocusMemory.h"
#include "AtspiFocusSearch.h"
#include "AtspiHandles.h"
#include "AtspiHitTesting.h"
#include "AtspiNode.h"
#include "AtspiNodeFacts.h"
#include "AtspiToolkitQuirks.h"
#include "AtspiTreeReads.h"
#include "AtspiWrites.h"
#include "LinuxWindowSystem.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

// The accessibility service: resolves handles, then answers reads from the attribute tables,
// writes and actions through their AT-SPI calls. Every call holds one lock: the bus connection,
// the tree reads and the toolkit facts are shared.
class LinuxAccessibility final : public LinuxAccessibilityService {
public:
    LinuxAccessibility(const LinuxSession& session, WindowOriginsOpener windowOrigins) {
        if (!session.accessibilityBusAddress) {
            problem_ = session.accessibilityBusProblem();
            return;
        }
        bus_ = AtspiBus::connect(*session.accessibilityBusAddress, problem_);
        if (!bus_) return;
        reads_ = std::make_unique<AtspiTreeReads>(*bus_);
        quirks_ = std::make_unique<AtspiToolkitQuirks>(*reads_, std::move(windowOrigins));
        readers_ = std::make_unique<AtspiReaders>(AtspiReaders{*reads_, *quirks_, focus_});
        reads_->enableAppCaches();
    }

    bool isProcessTrusted() override {
        std::lock_guard lock(mutex_);
        if (!bus_) return false;
        auto apps = atspiRegistryApps(*reads_);
        return apps.ok() && !apps->empty();
    }

    AXElement applicationElement(pid_t pid) override {
        std::lock_guard lock(mutex_);
        if (bus_) {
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

    AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) override {
        std::lock_guard lock(mutex_);
        auto handle = resolveAtspiHandle(reads_.get(), element);
        if (!handle.ok()) return handle.error();
        if (handle->systemWide || isAtspiAppRoot(handle->ref)) return false;
        AtspiNodePtr node = reads_->node(handle->ref, fieldBit(AtspiField::basic));
        if (node->error(AtspiField::basic) != AXError::success) return node->error(AtspiField::basic);
        if (attribute == ax::attribute::value) return atspiValueIsSettable(*node);
        if (attribute == ax::attribute::focused) {
            return bool(node->interfaces & AtspiInterface::component) && node->hasState(ATSPI_STATE_FOCUSABLE);
        }
        if (attribute == ax::attribute::selectedTextRange) return bool(node->interfaces & AtspiInterface::text);
        if (attribute == ax::attribute::selectedChildren) return bool(node->interfaces & AtspiInterface::selection);
        return false;
    }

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
            if (written == AXError::success && (node->interfaces & AtspiInterface::editableText)) focus_.remember(ref);
            return written;
        }
        if (attribute == ax::attribute::selectedTextRange) {
            if (!(node->interfaces & AtspiInterface::text)) return AXError::attributeUnsupported;
            AXError moved = atspiSetCaret(*bus_, ref, value);
            if (moved == AXError::success && (node->interfaces & AtspiInterface::editableText)) focus_.remember(ref);
            return moved;
        }
        if (attribute == ax::attribute::selectedChildren) {
            if (!(node->interfaces & AtspiInterface::selection)) return AXError::attributeUnsupported;
            auto elements = value.elementList();
            if (!elements) return AXError::illegalArgument;
            std::vector<AtspiRef> children;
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
        if (!actions.ok()) return actions.error() == AXError::attributeUnsupported ? AXError::actionUnsupported
                                                                                   : actions.error();
        auto found = std::find_if(actions->begin(), actions->end(), [&](const AtspiActionName& a) { return a.name == action; });
        if (found == actions->end()) return AXError::actionUnsupported;
        const AtspiRef& ref = element.payload<AtspiElementHandle>()->ref;
        AtspiReply reply = bus_->call({ref.bus, ref.path, "org.a11y.atspi.Action", "DoAction",
                                       {int32_t(found->index)}, "b"});
        if (!reply.ok()) return reply.error;
        return reply.values().boolean() ? AXError::success : AXError::failure;
    }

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
        if (reads_->activeCache(busName)) {
            reads_->begin(busName, {});
            return;
        }
        bool identifiers = quirks_->publishesIdentifiers(busName);
        reads_->begin(busName, {quirks_->walkedChildren(busName),
                                [identifiers](const AtspiNode& node, bool textsOnly) {
                                    return atspiDetailFields(node, textsOnly, identifiers);
                                },
                                quirks_->childCountsHold(busName)});
    }

    void endTreeRead(const AXElement& applicationElement) override {
        std::lock_guard lock(mutex_);
        auto handle = resolveAtspiHandle(reads_.get(), applicationElement);
        if (!handle.ok() || handle->systemWide) return;
        reads_->end(handle->ref.bus);
    }

    std::string toolkitOf(pid_t pid) override {
        std::lock_guard lock(mutex_);
        auto app = appOf(pid);
        return app ? quirks_->toolkitLabel(app->bus) : "";
    }

    PostResult clickAt(pid_t pid, Point point, bool perform) override {
        std::lock_guard lock(mutex_);
        auto app = appOf(pid);
        if (!app) return notOnBus(pid);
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
        AtspiInputContext context{*bus_, *reads_, *quirks_, focus_};
        return atspiPressKey(context, *app, combination, typedCharacter);
    }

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
    std::optional<AtspiRef> appOf(pid_t pid) {
        if (!bus_) return std::nullopt;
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
        if (*wanted == 0) return AXError::attributeUnsupported;
        if (!node.hasState(ATSPI_STATE_FOCUSABLE)) return AXError::attributeUnsupported;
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
        if (done) focus_.remember(node.ref);
        return done ? AXError::success : AXError::failure;
    }

    AXResult<std::vector<AtspiActionName>> actionsOf(const AXElement& element) {
        auto handle = resolveAtspiHandle(reads_.get(), element);
        if (!handle.ok()) return handle.error();
        if (handle->systemWide || isAtspiAppRoot(handle->ref)) return std::vector<AtspiActionName>{};
        AtspiNodePtr node = reads_->node(handle->ref, fieldBit(AtspiField::basic) | fieldBit(AtspiField::actions));
        AXError error = node->error(AtspiField::actions);
        if (error == AXError::attributeUnsupported && node->error(AtspiField::basic) == AXError::success) {
            return std::vector<AtspiActionName>{};
        }
        if (error != AXError::success) return error;
        bool editable = node->error(AtspiField::basic) == AXError::success && (node->interfaces & AtspiInterface::editableText);
        return axActionsForAtspiActions(node->actions, editable ? AtspiActionOwner::editableText : AtspiActionOwner::other);
    }

    std::string problem_;
    std::unique_ptr<AtspiBus> bus_;
    std::unique_ptr<AtspiTreeReads> reads_;
    std::unique_ptr<AtspiToolkitQuirks> quirks_;
    std::unique_ptr<AtspiReaders> readers_;
    AtspiFocusMemory focus_;
    std::recursive_mutex mutex_;
};

}  // namespace

std::unique_ptr<LinuxAccessibilityService> makeLinuxAccessibility(const LinuxSession& session) {
    return std::make_unique<LinuxAccessibility>(session, linuxWindowOrigins(session));
}

}  // namespace tactory
