#pragma once

// A small simulated desktop with one service over it, for the action tools: the desktop is the
// process's platform for the life of the scope, and the helpers read back what the desktop
// recorded since a mark and which element index the last state gave an element.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ComputerUseError.h"
#include "ComputerUseService.h"
#include "SnapshotTestDesktop.h"

namespace tactory::testing {

// Sets an environment variable for the life of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The settings of a process whose environment holds these TACTORY_* values. The software cursor is
// off unless they switch it on: the action tools' pauses are measured on the virtual clock, and the
// cursor's animations (tested on their own) would add to them.
inline TactorySettings settingsWith(TactoryConfiguration::Values values = {}) {
    values.emplace("TACTORY_VISUAL_CURSOR", "0");
    return TactorySettings(TactoryConfiguration(values));
}

class ActionDesktop {
public:
    explicit ActionDesktop(const std::string& json, TactorySettings settings = settingsWith())
        : desktop_(json), service_(desktop_.platform(), std::move(settings)) {}

    SimPlatform& sim() { return desktop_.sim(); }
    ComputerUseService& service() { return service_; }

    // get_app_state, as the caller would do first; marks the event log after it.
    ToolCallResult state(const std::string& app = "App") {
        ToolCallResult result = service_.getAppState({app, SnapshotTextLimit::defaults(), AccessibilityTreeLimits::defaults()});
        mark();
        return result;
    }
    void mark() {
        mark_ = sim().events().size();
        clockMark_ = sim().clock().now();
    }
    // The element index the stored state gives the element with this id (-1 when it has none).
    std::string index(const std::string& id, const std::string& app = "app") {
        auto snapshot = service_.storedSnapshot(app);
        if (!snapshot) return "-1";
        for (const auto& [number, record] : snapshot->elements) {
            if (record->element && record->element->identity() == std::to_string(snapshot->app.pid) + "/" + id) {
                return std::to_string(number);
            }
        }
        return "-1";
    }
    // What the desktop recorded since the mark, of one kind ("" for every kind).
    std::vector<nlohmann::json> events(const std::string& kind = "") {
        auto all = sim().events();
        std::vector<nlohmann::json> found;
        for (size_t i = mark_; i < all.size(); ++i) {
            if (kind.empty() || all[i]["kind"] == kind) found.push_back(all[i]);
        }
        return found;
    }
    // Each event since the mark as "kind route detail", for compact comparisons; without the writes
    // by which every snapshot asks the app for its accessibility tree.
    std::vector<std::string> trace() {
        std::vector<std::string> lines;
        for (const auto& event : events()) {
            std::string kind = event["kind"];
            if (kind == "setAttribute" &&
                (event["attribute"] == "AXManualAccessibility" || event["attribute"] == "AXEnhancedUserInterface")) {
                continue;
            }
            std::string line = kind + " " + event.value("route", "");
            if (kind == "action") line += " " + event["element"].get<std::string>() + " " + event["action"].get<std::string>() +
                                          (event["error"] == 0 ? "" : " error " + std::to_string(event["error"].get<int>()));
            else if (kind == "setAttribute") line += " " + event["element"].get<std::string>() + " " + event["attribute"].get<std::string>() + "=" + event["value"].dump() +
                                                     (event["error"] == 0 ? "" : " error " + std::to_string(event["error"].get<int>()));
            else if (kind == "mouse") line += " " + event["type"].get<std::string>();
            else if (kind == "key") line += " " + std::to_string(event["keyCode"].get<int>()) + (event["down"] == true ? " down" : " up");
            else if (kind == "activate") line += " " + std::to_string(event["pid"].get<int>());
            lines.push_back(line);
        }
        return lines;
    }
    // Virtual seconds paused since the mark.
    double paused() { return std::chrono::duration<double>(sim().clock().now() - clockMark_).count(); }

private:
    ScopedSimDesktop desktop_;
    ComputerUseService service_;
    size_t mark_ = 0;
    Clock::TimePoint clockMark_{};
};

// The error's description, or "" when the call succeeds.
inline std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ComputerUseError& error) {
        return error.description();
    }
    return "";
}


}  // namespace tactory::testing
