#include "ComputerUseService.h"

#include <charconv>
#include <map>

#include "AppDiscovery.h"
#include "CaseFolding.h"
#include "ComputerUseError.h"
#include "FixtureBridge.h"
#include "Platform.h"
#include "SkyLightSPI.h"
#include "SnapshotBuilder.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

// A desktop that cannot be reached is the answer of every tool, with what is missing and how to fix
// it: an empty list or a failed launch would hide it.
void requireDesktop(const Platform& platform) {
    if (std::string problem = platform.desktopProblem(); !problem.empty()) {
        throw ComputerUseError::stateUnavailable(problem);
    }
}

// The state after an action describes the process acted on: when the app argument now names another
// process (the one acted on ended, another instance answers), that state is not shown as the result.
void requireSameProcess(const RunningAppDescriptor& actedOn, const RunningAppDescriptor& resolved) {
    auto actedStart = actedOn.runningApplication.processStartTime;
    auto resolvedStart = resolved.runningApplication.processStartTime;
    bool replaced = actedStart && resolvedStart && *actedStart != *resolvedStart;
    if (resolved.pid == actedOn.pid && !replaced) return;
    throw ComputerUseError::stateUnavailable(actedOn.name + " (process " + std::to_string(actedOn.pid) +
                                             ") is no longer running; process " + std::to_string(resolved.pid) +
                                             " is another instance, whose state is not the result of this action.");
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
    explicit State(Platform& platform) : platform(platform) {
        // Commands to the fixture app go out as its notification on this desktop.
        fixtureCommandPoster = [&platform](const FixtureCommand& command) {
            try {
                FixtureBridge::post(platform.notifications(), command);
            } catch (const FixtureBridgeError& error) {
                throw ComputerUseError::message(error.what());
            }
        };
    }
    Platform& platform;
    SnapshotBuildFunction buildSnapshot;
    // What the snapshot builder captures: everything, except while a text-only state is taken.
    SnapshotPicture picture = SnapshotPicture::screenshot;
    std::map<std::string, std::shared_ptr<const AppSnapshot>> snapshotsByApp;
    // Whether the snapshot stored under a key has been returned to the caller, so that its element
    // indexes are ones the caller has seen.
    std::map<std::string, bool> returnedByKey;
    FixtureCommandPoster fixtureCommandPoster;
    std::unique_ptr<SkyLightSPI> skyLight;
    // The settings a request carried (the app agent); absent in a process of its own, whose
    // environment is read at each use.
    std::optional<TactoryConfiguration> configuration;
};

ComputerUseService::ComputerUseService(Platform& platform) : state_(std::make_unique<State>(platform)) {
    State* state = state_.get();
    state_->buildSnapshot = [state](const RunningAppDescriptor& app, const SnapshotTextLimit& textLimit,
                                    const AccessibilityTreeLimits& treeLimits, SnapshotRecoveryPolicy recoveryPolicy) {
        return SnapshotBuilder::build(state->platform, app, textLimit, treeLimits, recoveryPolicy, state->picture);
    };
}

ComputerUseService::ComputerUseService(Platform& platform, SnapshotBuildFunction buildSnapshot)
    : state_(std::make_unique<State>(platform)) {
    state_->buildSnapshot = std::move(buildSnapshot);
}

ComputerUseService::~ComputerUseService() = default;

Platform& ComputerUseService::platform() const { return state_->platform; }

TactoryConfiguration ComputerUseService::configuration() const {
    return state_->configuration ? *state_->configuration : TactoryConfiguration::fromProcessEnvironment();
}

void ComputerUseService::setConfiguration(TactoryConfiguration configuration) {
    state_->configuration = std::move(configuration);
}

std::string ComputerUseService::snapshotKey(const std::string& text) { return caseFolded(text); }

ToolCallResult ComputerUseService::listApps() {
    requireDesktop(state_->platform);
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
    return refreshSnapshot(app, textLimit, treeLimits, recoveryPolicy, true);
}

std::shared_ptr<const AppSnapshot> ComputerUseService::refreshSnapshot(const std::string& app,
                                                                       const SnapshotTextLimit& textLimit,
                                                                       const AccessibilityTreeLimits& treeLimits,
                                                                       SnapshotRecoveryPolicy recoveryPolicy,
                                                                       bool returnedToCaller,
                                                                       const RunningAppDescriptor* sameProcessAs) {
    requireDesktop(state_->platform);
    RunningAppDescriptor resolved = AppDiscovery::resolve(state_->platform, app);
    if (sameProcessAs) requireSameProcess(*sameProcessAs, resolved);
    auto snapshot = std::make_shared<const AppSnapshot>(state_->buildSnapshot(resolved, textLimit, treeLimits, recoveryPolicy));
    for (const auto& key : {snapshotKey(app), snapshotKey(resolved.name), snapshotKey(resolved.bundleIdentifier.value_or(""))}) {
        if (key.empty()) continue;
        state_->snapshotsByApp[key] = snapshot;
        state_->returnedByKey[key] = returnedToCaller;
    }
    return snapshot;
}

std::shared_ptr<const AppSnapshot> ComputerUseService::currentSnapshot(const std::string& app) {
    if (auto stored = storedSnapshot(snapshotKey(app))) return stored;
    return refreshSnapshot(app, defaultTextLimit(), defaultTreeLimits(), SnapshotRecoveryPolicy::allowWindowRecovery, false);
}

void ComputerUseService::setFixtureCommandPoster(FixtureCommandPoster poster) {
    state_->fixtureCommandPoster = std::move(poster);
}

void ComputerUseService::postFixtureCommand(const FixtureCommand& command) {
    if (!state_->fixtureCommandPoster) {
        throw ComputerUseError::stateUnavailable("The fixture app cannot be driven: no fixture bridge is connected.");
    }
    state_->fixtureCommandPoster(command);
    pause(0.15);
}

SkyLightSPI& ComputerUseService::skyLight() {
    if (!state_->skyLight) state_->skyLight = std::make_unique<SkyLightSPI>(platform());
    return *state_->skyLight;
}

std::shared_ptr<const AppSnapshot> ComputerUseService::snapshotForElementAction(const std::string& app) {
    requireDesktop(state_->platform);
    std::string key = snapshotKey(app);
    auto stored = storedSnapshot(key);
    if (!stored || !state_->returnedByKey[key]) {
        throw ComputerUseError::stateUnavailable("element_index refers to a state of " + app +
                                                 " that this session has not received. Call get_app_state for " + app +
                                                 " first, then use the element indexes it shows.");
    }
    checkProcessIdentity(*stored);
    return stored;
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

std::string ComputerUseService::getAppStateText(const std::string& app, const SnapshotTextLimit& textLimit,
                                                const AccessibilityTreeLimits& treeLimits) {
    struct TextOnly {
        explicit TextOnly(SnapshotPicture& picture) : picture(picture) { picture = SnapshotPicture::none; }
        ~TextOnly() { picture = SnapshotPicture::screenshot; }
        SnapshotPicture& picture;
    } textOnly(state_->picture);
    return refreshSnapshot(app, textLimit, treeLimits, SnapshotRecoveryPolicy::allowWindowRecovery)->renderedText();
}

}  // namespace tactory
