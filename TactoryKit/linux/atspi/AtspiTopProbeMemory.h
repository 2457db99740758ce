#pragma once

// Whether an object near the top of an app's windows has too many children to ask the app's cache
// for its whole tree (see AtspiTreeCache): the answer of one probe, remembered per app between the
// tree reads of this process. It holds while the app reports no change of the objects the probe
// read that could change it (children added or removed, an object shown or hidden, a window made
// or closed) and for at most `keptFor`; then the next read probes again.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tactory {

// What an app's event says about the shape of its tree: nothing the probe depends on, a change at
// the object that sent it, or a change anywhere (a window made, closed or reparented).
enum class AtspiStructureChange { none, atObject, wholeApp };

// `interface` and `member` of the signal, `detail` its first argument when it is a text.
AtspiStructureChange atspiStructureChangeOf(const char* interface, const char* member, const char* detail);

// The latest structure events of each app, by object: the count of all events at the latest one.
class AtspiStructureEvents {
public:
    void note(const std::string& busName, const std::string& path, AtspiStructureChange change, uint64_t serial);
    // The count at the latest event that concerns one of `paths` or the whole app; 0 when none.
    uint64_t latestAt(const std::string& busName, const std::vector<std::string>& paths) const;

    // Objects remembered per app; past it, the app's objects are forgotten and counted as one
    // change of the whole app.
    static constexpr size_t objectsPerApp = 4096;

private:
    struct AppEvents {
        uint64_t wholeApp = 0;
        std::unordered_map<std::string, uint64_t> byPath;
    };
    std::unordered_map<std::string, AppEvents> apps_;
};

class AtspiTopProbeMemory {
public:
    struct Answer {
        bool manyChildren = false;
        // Every object the probe read or listed.
        std::vector<std::string> paths;
        // The count of all events before the probe began.
        uint64_t eventsBefore = 0;
        std::chrono::steady_clock::time_point probedAt;
    };

    static constexpr std::chrono::seconds keptFor{30};

    void remember(const std::string& busName, Answer answer);
    // The remembered answer for the app while it holds: the events seen say nothing changed at its
    // objects since, and it is no older than `keptFor`.
    // `latestEventAt` gives the count at the latest structure event at one of the paths (as
    // AtspiStructureEvents::latestAt).
    std::optional<bool> recall(const std::string& busName,
                               const std::function<uint64_t(const std::vector<std::string>&)>& latestEventAt,
                               std::chrono::steady_clock::time_point now);
    void forget(const std::string& busName) { answers_.erase(busName); }

private:
    std::unordered_map<std::string, Answer> answers_;
};

}  // namespace tactory
