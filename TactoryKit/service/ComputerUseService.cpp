#include "ComputerUseService.h"

#include <charconv>
#include <map>

#include "AppDiscovery.h"
#include "ComputerUseError.h"
#include "SnapshotBuilder.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

[[noreturn]] void notBuiltYet(const std::string& tool) {
    throw ComputerUseError::stateUnavailable("The " + tool + " tool is not available in this build of Tactory yet.");
}

// A base-10 signed 64-bit integer with an optional leading sign and nothing else.
std::optional<int64_t> parsedElementIndex(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-') return std::nullopt;
    }
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

}  // namespace

struct ComputerUseService::State {
    explicit State(Platform& platform) : platform(platform) {}
    Platform& platform;
    SnapshotBuildFunction buildSnapshot;
    std::map<std::string, std::shared_ptr<const AppSnapshot>> snapshotsByApp;
};

ComputerUseService::ComputerUseService(Platform& platform)
    : ComputerUseService(platform,
                         [&platform](const RunningAppDescriptor& app, const SnapshotTextLimit& textLimit,
                                     const AccessibilityTreeLimits& treeLimits, SnapshotRecoveryPolicy recoveryPolicy) {
                             return SnapshotBuilder::build(platform, app, textLimit, treeLimits, recoveryPolicy);
                         }) {}

ComputerUseService::ComputerUseService(Platform& platform, SnapshotBuildFunction buildSnapshot)
    : state_(std::make_unique<State>(platform)) {
    state_->buildSnapshot = std::move(buildSnapshot);
}

ComputerUseService::~ComputerUseService() = default;

Platform& ComputerUseService::platform() const { return state_->platform; }

std::string ComputerUseService::snapshotKey(const std::string& text) { return asciiLowercased(text); }

ToolCallResult ComputerUseService::listApps() {
    std::string text;
    for (const auto& row : AppDiscovery::listCatalog(state_->platform)) {
        if (!text.empty()) text += '\n';
        text += row.renderedLine();
    }
    return ToolCallResult::text(text);
}

std::shared_ptr<const AppSnapshot> ComputerUseService::refreshSnapshot(const std::string& app,
                                                                       const SnapshotTextLimit& textLimit,
                                                                       const AccessibilityTreeLimits& treeLimits,
                                                                       SnapshotRecoveryPolicy recoveryPolicy) {
    RunningAppDescriptor resolved = AppDiscovery::resolve(state_->platform, app);
    auto snapshot = std::make_shared<const AppSnapshot>(state_->buildSnapshot(resolved, textLimit, treeLimits, recoveryPolicy));
    for (const auto& key : {snapshotKey(app), snapshotKey(resolved.name), snapshotKey(resolved.bundleIdentifier.value_or(""))}) {
        if (!key.empty()) state_->snapshotsByApp[key] = snapshot;
    }
    return snapshot;
}

std::shared_ptr<const AppSnapshot> ComputerUseService::currentSnapshot(const std::string& app) {
    if (auto stored = storedSnapshot(snapshotKey(app))) return stored;
    return refreshSnapshot(app, defaultTextLimit(), defaultTreeLimits(), SnapshotRecoveryPolicy::allowWindowRecovery);
}

std::shared_ptr<const AppSnapshot> ComputerUseService::storedSnapshot(const std::string& key) const {
    auto found = state_->snapshotsByApp.find(key);
    return found == state_->snapshotsByApp.end() ? nullptr : found->second;
}

std::shared_ptr<const ElementRecord> ComputerUseService::lookupElement(const AppSnapshot& snapshot,
                                                                       const std::string& index) {
    if (auto number = parsedElementIndex(index)) {
        if (auto found = snapshot.elements.find(*number); found != snapshot.elements.end() && found->second) {
            return found->second;
        }
    }
    throw ComputerUseError::invalidArguments("unknown element_index '" + index + "'");
}

ToolCallResult ComputerUseService::appStateResult(const AppSnapshot& snapshot) {
    ToolCallResult result;
    result.content.push_back(ToolResultContentItem::text(snapshot.renderedText()));
    if (snapshot.screenshotPNGData) result.content.push_back(ToolResultContentItem::pngImage(*snapshot.screenshotPNGData));
    return result;
}

ToolCallResult ComputerUseService::stateResult(const std::string& app, SnapshotRecoveryPolicy recoveryPolicy) {
    return appStateResult(*refreshSnapshot(app, defaultTextLimit(), defaultTreeLimits(), recoveryPolicy));
}

ToolCallResult ComputerUseService::getAppState(const std::string& app, const SnapshotTextLimit& textLimit,
                                               const AccessibilityTreeLimits& treeLimits) {
    return appStateResult(*refreshSnapshot(app, textLimit, treeLimits, SnapshotRecoveryPolicy::allowWindowRecovery));
}

// The action tools arrive with their own issues; until then each says so clearly.
ToolCallResult ComputerUseService::click(const std::string&, const std::optional<std::string>&, std::optional<double>,
                                         std::optional<double>, int64_t, const std::string&, ClickMethod) {
    notBuiltYet("click");
}
ToolCallResult ComputerUseService::performSecondaryAction(const std::string&, const std::string&, const std::string&) {
    notBuiltYet("perform_secondary_action");
}
ToolCallResult ComputerUseService::scroll(const std::string&, const std::string&, const std::string&, double) {
    notBuiltYet("scroll");
}
ToolCallResult ComputerUseService::drag(const std::string&, double, double, double, double) { notBuiltYet("drag"); }
ToolCallResult ComputerUseService::typeText(const std::string&, const std::string&) { notBuiltYet("type_text"); }
ToolCallResult ComputerUseService::pressKey(const std::string&, const std::string&) { notBuiltYet("press_key"); }
ToolCallResult ComputerUseService::setValue(const std::string&, const std::string&, const std::string&) {
    notBuiltYet("set_value");
}

}  // namespace tactory
