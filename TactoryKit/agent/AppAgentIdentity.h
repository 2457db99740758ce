#pragma once

// Who an app agent is, as it answers agentInfo, and whether a listening agent is the current one
// for a bundle: the same bundle, started no earlier than half a second before its executable last
// changed (an update or a rebuild makes an older agent stale), on the same desktop.
//
// An agent serves the desktop of the environment it was started in: its display, its session and
// accessibility buses, or the simulated desktop file. A command line on another desktop (a test's
// headless one, a host that strips the display) replaces it rather than act on the wrong one.

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tactory {

struct AppAgentIdentity {
    std::string bundleIdentifier;  // empty when the bundle has none
    std::string bundleURL;         // the standardized path of the agent's bundle
    std::string executableURL;     // the standardized path of its executable, empty when unknown
    double processStartTime = 0;   // seconds since 1970, taken when the agent started
    std::map<std::string, std::string> desktop;  // see appAgentDesktopEnvironment
};

// The variables of an environment block that say which desktop a process reaches, those set:
// DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS, AT_SPI_BUS_ADDRESS and
// TACTORY_SIM_DESKTOP.
std::map<std::string, std::string> appAgentDesktopEnvironment(const char* const* environment);

// This process as an agent that started at `processStartTime`.
AppAgentIdentity currentAppAgentIdentity(double processStartTime);

nlohmann::json appAgentInfoResponse(const AppAgentIdentity& identity);

// The staleness rule over an agentInfo response: not current unless "bundleURL" is the standardized
// `bundlePath`, "processStartTime" is a number and "desktop" names the same desktop as `desktop`;
// then current when the executable's change time is unknown, or when processStartTime + 0.5 is at
// least that time.
bool isCurrentAppAgent(const nlohmann::json& info, const std::string& bundlePath,
                       std::optional<double> executableModificationTime,
                       const std::map<std::string, std::string>& desktop);

// The bundle's executable: Contents/MacOS/<the Info.plist's non-empty CFBundleExecutable>.
std::optional<std::string> appAgentExecutableURL(const std::string& bundlePath);

// When the file's contents last changed, in seconds since 1970 with the file system's precision.
std::optional<double> fileModificationTime(const std::string& path);

}  // namespace tactory
