/*
 * Decides how long a probe's answer about an app's many children may be reused. Incoming signals
 * are classed by how much of the tree they can change, and the serial of the latest one is kept
 * per object or for the whole app. An answer carries the serial current before its probe, and
 * recall drops it once a later event touches one of its paths.
 */
#include "AtspiTopProbeMemory.h"

#include <algorithm>
#include <cstring>

namespace tactory {
namespace {

bool equal(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

}  // namespace

AtspiStructureChange atspiStructureChangeOf(const char* interface, const char* member, const char* detail) {
    if (equal(interface, "org.a11y.atspi.Event.Object")) {
        if (equal(member, "ChildrenChanged")) return AtspiStructureChange::atObject;
        // The states the walk goes into an object by, and an object that is gone.
        if (equal(member, "StateChanged")) {
            for (const char* state : {"showing", "visible", "active", "iconified", "defunct"}) {
                if (equal(detail, state)) return AtspiStructureChange::atObject;
            }
        }
        return AtspiStructureChange::none;
    }
    // A window event not listed below, or one without a member, counts as a change to the whole
    // app.
    if (equal(interface, "org.a11y.atspi.Event.Window")) {
        // Activation, moves and restyles change no window's place in the tree.
        for (const char* kept : {"Activate", "Deactivate", "Move", "Resize", "Raise", "Lower", "Restyle", "PropertyChange"}) {
            if (equal(member, kept)) return AtspiStructureChange::none;
        }
        return AtspiStructureChange::wholeApp;
    }
    return AtspiStructureChange::none;
}

void AtspiStructureEvents::note(const std::string& busName, const std::string& path, AtspiStructureChange change,
                                uint64_t serial) {
    if (change == AtspiStructureChange::none) return;
    AppEvents& app = apps_[busName];
    // When the map is full, a new path folds all paths into one app-wide serial. This relies on
    // serials that grow: it may drop answers needlessly but misses no change.
    if (change == AtspiStructureChange::wholeApp || (app.byPath.size() >= objectsPerApp && !app.byPath.count(path))) {
        app.byPath.clear();
        app.wholeApp = serial;
        return;
    }
    app.byPath[path] = serial;
}

uint64_t AtspiStructureEvents::latestAt(const std::string& busName, const std::vector<std::string>& paths) const {
    auto found = apps_.find(busName);
    // Zero is never greater than an answer's serial, so an app without events invalidates nothing.
    if (found == apps_.end()) return 0;
    uint64_t latest = found->second.wholeApp;
    for (const auto& path : paths) {
        auto event = found->second.byPath.find(path);
        if (event != found->second.byPath.end()) latest = std::max(latest, event->second);
    }
    return latest;
}

void AtspiTopProbeMemory::remember(const std::string& busName, Answer answer) { answers_[busName] = std::move(answer); }

std::optional<bool> AtspiTopProbeMemory::recall(const std::string& busName,
                                                const std::function<uint64_t(const std::vector<std::string>&)>& latestEventAt,
                                                std::chrono::steady_clock::time_point now) {
    auto found = answers_.find(busName);
    if (found == answers_.end()) return std::nullopt;
    const Answer& answer = found->second;
    // With eventsBefore 7, an event of serial 7 keeps the answer and 8 drops it. A clock reading
    // earlier than the probe drops it too.
    if (now - answer.probedAt > keptFor || now < answer.probedAt ||
        latestEventAt(answer.paths) > answer.eventsBefore) {
        answers_.erase(found);
        return std::nullopt;
    }
    return answer.manyChildren;
}

}  // namespace tactory
