/*
 * Turns an app argument into a snapshot of its running process and keeps that snapshot for later
 * calls. A refresh resolves the app, builds the snapshot and stores one shared object under up to
 * three case-folded keys, with a flag per key saying whether the caller was shown it. Element
 * actions read this store instead of building anew, because an element index only has meaning in
 * the snapshot that numbered it. The shared State also holds the settings, the fixture command
 * poster and the typing caret, and it is changed without locking, so calls must not overlap.
 */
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
#include "TypingCaret.h"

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
    // The system can give a process id to a new process, so equal ids are not enough. If process
    // 500 was seen with one start time and process 500 now has another, it counts as replaced.
    // When either start time is unknown, the id alone decides.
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
    // std::from_chars accepts a leading minus but not a plus, so the plus is removed by hand: "+7"
    // gives 7. The check after it refuses a lone "+" and also "+-7", which would otherwise be read
    // as -7.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-') return std::nullopt;
    }
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    // std::from_chars stops at the first character it cannot use, so "12a" parses as 12 with the
    // end pointer short of the text's end and is refused here. A number beyond 64 bits sets the
    // error instead of wrapping.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

}  // namespace

struct ComputerUseService::State {
    // The poster below refers to the caller's Platform, not to a copy, so the Platform must
    // outlive the service.
    State(Platform& platform, TactorySettings settings) : platform(platform), settings(std::move(settings)) {
        // Commands to the fixture app go out as its notification on this desktop.
        fixtureCommandPoster = [&platform](const FixtureCommand& command) {
            // Bridge failures are rethrown as the error type the tools use, so an action's caller
            // has one kind of error to handle.
            try {
                FixtureBridge::post(platform.notifications(), command);
            } catch (const FixtureBridgeError& error) {
                throw ComputerUseError::message(error.what());
            }
        };
    }
    Platform& platform;
    SnapshotBuildFunction buildSnapshot;
    // Several keys can point at the same snapshot. Shared ownership lets an action go on using the
    // one it fetched after a later refresh has replaced the entry.
    std::map<std::string, std::shared_ptr<const AppSnapshot>> snapshotsByApp;
    // Whether the snapshot stored under a key has been returned to the caller, so that its element
    // indexes are ones the caller has seen.
    std::map<std::string, bool> returnedByKey;
    FixtureCommandPoster fixtureCommandPoster;
    // Null until skyLight() is first called.
    std::unique_ptr<SkyLightSPI> skyLight;
    TactorySettings settings;
    TypingCaret typingCaret;
};

ComputerUseService::ComputerUseService(Platform& platform, TactorySettings settings)
    : state_(std::make_unique<State>(platform, std::move(settings))) {
    // The builder is set after State exists and must be in place before the first refresh, which
    // calls it without a check.
    state_->buildSnapshot = [&platform](const RunningAppDescriptor& app, const SnapshotRequest& request) {
        return SnapshotBuilder::build(platform, app, request);
    };
}

ComputerUseService::ComputerUseService(Platform& platform, SnapshotBuildFunction buildSnapshot, TactorySettings settings)
    : state_(std::make_unique<State>(platform, std::move(settings))) {
    // An empty function is accepted here and would only fail at the first refresh, with
    // std::bad_function_call.
    state_->buildSnapshot = std::move(buildSnapshot);
}

// Defined here because State is incomplete in the header, and unique_ptr needs the complete type
// to delete it.
ComputerUseService::~ComputerUseService() = default;

Platform& ComputerUseService::platform() const { return state_->platform; }

const TactorySettings& ComputerUseService::settings() const { return state_->settings; }

// The settings are replaced as a whole. Refreshes and diagnostics read them at each call, so the
// new ones apply from the next step on, and a reference obtained earlier from settings() shows
// them too.
void ComputerUseService::setSettings(TactorySettings settings) { state_->settings = std::move(settings); }

InputFallbackDiagnostics ComputerUseService::diagnostics() const {
    return InputFallbackDiagnostics::of(state_->settings);
}

std::string ComputerUseService::snapshotKey(const std::string& text) { return caseFolded(text); }

ToolCallResult ComputerUseService::listApps() {
    requireDesktop(state_->platform);
    std::string text;
    for (const auto& row : AppDiscovery::listCatalog(state_->platform)) {
        // The line break goes before a row rather than after it, so the text does not end with
        // one. An empty catalog gives an empty text, which is why the desktop check has to come
        // first.
        if (!text.empty()) text += '\n';
        text += row.renderedLine();
    }
    return ToolCallResult::text(text);
}

// The checks run from cheap to costly: the desktop, the old process by its id, the resolution by
// name, then the build. Storing comes last, so a failure at an earlier step leaves the previous
// snapshots and their flags as they were.
std::shared_ptr<const AppSnapshot> ComputerUseService::refreshSnapshot(const std::string& app, const SnapshotRequest& request,
                                                                       SnapshotUse use,
                                                                       const RunningAppDescriptor* sameProcessAs) {
    requireDesktop(state_->platform);
    // A process acted on that has ended is not looked for by its name: that could launch the app anew.
    if (sameProcessAs) {
        auto running = state_->platform.workspace().runningApplication(sameProcessAs->pid);
        if (!running || running->isTerminated) {
            throw ComputerUseError::stateUnavailable(sameProcessAs->name + " (process " + std::to_string(sameProcessAs->pid) +
                                                     ") is no longer running.");
        }
    }
    // The recovery activates the app's window, which takes the focus from the user: only where the
    // paths that change the frontmost app are allowed.
    SnapshotRequest allowed = request;
    // This overrides what the request asked for, including the window recovery that
    // getAppStateText allows. The request is constant, hence the copy.
    if (!settings().globalPointerFallbacksAllowed) allowed.recovery = SnapshotRecoveryPolicy::skipWindowRecovery;
    RunningAppDescriptor resolved = AppDiscovery::resolve(state_->platform, app);
    if (sameProcessAs) requireSameProcess(*sameProcessAs, resolved);
    auto snapshot = std::make_shared<const AppSnapshot>(state_->buildSnapshot(resolved, allowed));
    // Keys may coincide: for an app named "Editor", the arguments "editor" and "EDITOR" fold to
    // the same key as the name, and the entry is simply written twice. A missing bundle identifier
    // becomes an empty key and is skipped; otherwise all apps without one would share an entry.
    for (const auto& key : {snapshotKey(app), snapshotKey(resolved.name), snapshotKey(resolved.bundleIdentifier.value_or(""))}) {
        if (key.empty()) continue;
        state_->snapshotsByApp[key] = snapshot;
        // The flag is rewritten with each store, so an internal refresh turns an earlier true into
        // false. Indexes the caller saw before belong to the replaced snapshot, and
        // snapshotForElementAction then refuses them until a state is returned again.
        state_->returnedByKey[key] = use == SnapshotUse::returnedToCaller;
    }
    return snapshot;
}

std::shared_ptr<const AppSnapshot> ComputerUseService::currentSnapshot(const std::string& app) {
    // The stored snapshot is returned without asking whether its process still runs. A new one is
    // marked as internal, because the caller has not seen its indexes.
    if (auto stored = storedSnapshot(snapshotKey(app))) return stored;
    return refreshSnapshot(app, {}, SnapshotUse::keptInternally);
}

void ComputerUseService::setFixtureCommandPoster(FixtureCommandPoster poster) {
    state_->fixtureCommandPoster = std::move(poster);
}

void ComputerUseService::postFixtureCommand(const FixtureCommand& command) {
    if (!state_->fixtureCommandPoster) {
        throw ComputerUseError::stateUnavailable("The fixture app cannot be driven: no fixture bridge is connected.");
    }
    state_->fixtureCommandPoster(command);
    // Fixture actions read the new state right after this returns; without the wait it could still
    // be the state from before the command. A failed post throws and skips the wait.
    pause(0.15);
}

TypingCaret& ComputerUseService::typingCaret() { return state_->typingCaret; }

SkyLightSPI& ComputerUseService::skyLight() {
    // If construction throws, the pointer stays null and the next call tries again.
    if (!state_->skyLight) state_->skyLight = std::make_unique<SkyLightSPI>(platform());
    return *state_->skyLight;
}

std::shared_ptr<const AppSnapshot> ComputerUseService::snapshotForElementAction(const std::string& app) {
    requireDesktop(state_->platform);
    std::string key = snapshotKey(app);
    auto stored = storedSnapshot(key);
    // The flag is read only when a snapshot was found. refreshSnapshot writes both maps together,
    // so a stored key has its flag.
    if (!stored || !state_->returnedByKey[key]) {
        throw ComputerUseError::stateUnavailable("element_index refers to a state of " + app +
                                                 " that this session has not received. Call get_app_state for " + app +
                                                 " first, then use the element indexes it shows.");
    }
    checkProcessIdentity(*stored);
    return stored;
}

std::shared_ptr<const AppSnapshot> ComputerUseService::storedSnapshot(const std::string& key) const {
    // Uses find rather than the index operator, so asking for an unknown key adds no entry.
    auto found = state_->snapshotsByApp.find(key);
    return found == state_->snapshotsByApp.end() ? nullptr : found->second;
}

std::shared_ptr<const ElementRecord> ComputerUseService::lookupElement(const AppSnapshot& snapshot,
                                                                       const std::string& index) {
    // The index is compared as a number, so "7", "+7" and "07" name the same element. Text that is
    // no number, a number not in the snapshot and a null record all end in the same error, which
    // quotes the text as given.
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

ToolCallResult ComputerUseService::stateResult(const std::string& app, const SnapshotRequest& request) {
    // The default use marks the snapshot as returned, so the indexes in this result can be used by
    // the next action.
    return appStateResult(*refreshSnapshot(app, request));
}

ToolCallResult ComputerUseService::getAppState(const GetAppStateArguments& arguments) {
    return appStateResult(*refreshSnapshot(arguments.app, {arguments.textLimit, arguments.treeLimits}));
}

std::string ComputerUseService::getAppStateText(const GetAppStateArguments& arguments) {
    SnapshotRequest textOnly{arguments.textLimit, arguments.treeLimits, SnapshotRecoveryPolicy::allowWindowRecovery,
                             SnapshotPicture::none};
    // This snapshot also counts as returned to the caller, so the indexes in the printed text are
    // accepted by later element actions.
    return refreshSnapshot(arguments.app, textOnly)->renderedText();
}

}  // namespace tactory
