/*
 * Builds the identity an agent reports and judges such a report from the client's side. Both sides
 * derive their values with the same helpers, standardizedPath for bundle paths and
 * appAgentDesktopEnvironment for the desktop, so plain equality is enough to compare them. The age
 * rule then sets the agent's start time against the executable's modification time.
 */
#include "AppAgentIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "AppAgentProtocol.h"
#include "Bundle.h"
#include "BundleLocation.h"

namespace tactory {

using nlohmann::json;

std::map<std::string, std::string> appAgentDesktopEnvironment(const char* const* environment) {
    static const std::string_view names[] = {"DISPLAY",           "WAYLAND_DISPLAY",    "XAUTHORITY",
                                             "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "TACTORY_SIM_DESKTOP"};
    std::map<std::string, std::string> desktop;
    for (auto entry = environment; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Splits at the first equals sign, so a value may contain more of them:
        // DBUS_SESSION_BUS_ADDRESS=unix:path=/run/x keeps unix:path=/run/x. An entry without one
        // is skipped.
        size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        for (auto name : names) {
            // emplace keeps the first entry when a name occurs twice. A variable set to nothing is
            // stored with an empty value, and so differs from an unset one.
            if (text.substr(0, equals) == name) desktop.emplace(name, text.substr(equals + 1));
        }
    }
    return desktop;
}

AppAgentIdentity currentAppAgentIdentity(double processStartTime) {
    MainBundle bundle = MainBundle::current();
    AppAgentIdentity identity;
    identity.bundleIdentifier = bundle.bundleIdentifier().value_or("");
    identity.bundleURL = PermissionSupport::standardizedPath(bundle.path);
    identity.executableURL = bundle.executablePath ? PermissionSupport::standardizedPath(*bundle.executablePath) : "";
    identity.processStartTime = processStartTime;
    identity.desktop = appAgentDesktopEnvironment(environ);
    return identity;
}

json appAgentInfoResponse(const AppAgentIdentity& identity) {
    return json{{"bundleIdentifier", identity.bundleIdentifier},
                {"bundleURL", identity.bundleURL},
                {"executableURL", identity.executableURL},
                {"processStartTime", identity.processStartTime},
                {"desktop", identity.desktop}};
}

bool isCurrentAppAgent(const json& info, const std::string& bundlePath, std::optional<double> executableModificationTime,
                       const std::map<std::string, std::string>& desktop) {
    auto bundleURL = info.find("bundleURL");
    // The type is checked before get, which throws on a mismatch. find returns end() on a value
    // that is not an object, so such an answer counts as not current.
    if (bundleURL == info.end() || !bundleURL->is_string()) return false;
    if (bundleURL->get<std::string>() != PermissionSupport::standardizedPath(bundlePath)) return false;
    auto startTime = info.find("processStartTime");
    if (startTime == info.end() || !startTime->is_number()) return false;
    auto agentDesktop = info.find("desktop");
    // The whole maps must match: a variable set on one side only makes the desktops differ.
    if (agentDesktop == info.end() || *agentDesktop != json(desktop)) return false;
    if (!executableModificationTime) return true;
    // With the tolerance of 0.5, an agent started at 1000.0 is current for an executable changed
    // at 1000.4 and stale for one changed at 1000.6.
    return startTime->get<double>() + AppAgentLimits::stalenessToleranceSeconds >= *executableModificationTime;
}

std::optional<std::string> appAgentExecutableURL(const std::string& bundlePath) {
    auto info = BundleInfo::read(bundlePath);
    if (!info) return std::nullopt;
    auto name = info->string("CFBundleExecutable");
    if (!name || name->empty()) return std::nullopt;
    return PermissionSupport::standardizedPath(bundlePath + "/Contents/MacOS/" + *name);
}

std::optional<double> fileModificationTime(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // Nanoseconds become the fraction: 1000 s and 250000000 ns give 1000.25.
    return static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

}  // namespace tactory
