/*
 * Finds the session's display socket and compositor family through a set of probes, so the
 * detection itself touches neither the environment nor the file system. The display socket comes
 * first; without it there is no session. A usable SWAYSOCK then ends the search, the desktop names
 * may set a family, sway's socket in the runtime directory may supply or complete one, and bus
 * names are asked only if nothing has answered. An empty familySource means that no family has
 * been found yet, so the step that first sets the family must fill it.
 */
#include "WaylandSessionDetection.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tactory {
namespace {

std::string lowercased(std::string text) {
    // Taken as unsigned char because tolower is undefined for the negative values that plain char
    // can give to bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The entries of a colon-separated list, lowercased.
std::vector<std::string> desktopNames(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    // The last entry sets start to one past the size, which ends the loop. Empty entries are
    // dropped: ubuntu::GNOME gives ubuntu and gnome.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) names.push_back(lowercased(list.substr(start, end - start)));
        start = end + 1;
    }
    return names;
}

// Expects lowercase names, as desktopNames gives them. An unknown name is absent rather than
// other, which lets the caller try the next entry.
std::optional<WaylandFamily> familyOfDesktop(const std::string& name) {
    if (name == "gnome" || name == "gnome-classic" || name == "ubuntu") {
        return WaylandFamily::gnome;
    }
    if (name == "kde" || name == "plasma") return WaylandFamily::kde;
    if (name == "sway" || name == "wlroots" || name == "river" || name == "labwc" || name == "wayfire" ||
        name == "hyprland" || name == "dwl") {
        return WaylandFamily::wlroots;
    }
    return std::nullopt;
}

// sway's own socket name: sway-ipc.<uid>.<pid>.sock.
bool isSwaySocketName(const std::string& name, unsigned uid) {
    // The closing dot keeps uid 100 from matching a socket of uid 1000.
    std::string prefix = "sway-ipc." + std::to_string(uid) + ".";
    // At least one character must stand between prefix and suffix: for uid 1000 the prefix has 14
    // characters, so a name needs 20 or more.
    return name.size() > prefix.size() + 5 && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - 5, 5, ".sock") == 0;
}

}  // namespace

std::string waylandFamilyName(WaylandFamily family) {
    switch (family) {
        case WaylandFamily::gnome: return "GNOME";
        case WaylandFamily::kde: return "KDE";
        case WaylandFamily::wlroots: return "wlroots";
        case WaylandFamily::other: break;
    }
    return "an unknown compositor";
}

std::optional<WaylandSession> detectWaylandSession(const WaylandProbes& probes) {
    auto value = [&probes](const char* name) -> std::optional<std::string> {
        // A missing probe and an empty variable both count as unset. The tests for missing probes
        // matter because calling an empty std::function throws, and the test for an empty value
        // makes front() below valid.
        if (!probes.environment) return std::nullopt;
        auto found = probes.environment(name);
        if (!found || found->empty()) return std::nullopt;
        return found;
    };
    auto isSocket = [&probes](const std::string& path) { return probes.isSocket && probes.isSocket(path); };

    auto display = value("WAYLAND_DISPLAY");
    if (!display) return std::nullopt;
    auto runtime = value("XDG_RUNTIME_DIR");
    WaylandSession session;
    session.display = *display;
    if (display->front() == '/') {
        session.socketPath = *display;
    } else if (runtime) {
        // With /run/user/1000 as the runtime directory, wayland-1 becomes
        // /run/user/1000/wayland-1. A relative name without that directory cannot be resolved, so
        // no session is reported.
        session.socketPath = *runtime + "/" + *display;
    } else {
        return std::nullopt;
    }
    if (!isSocket(session.socketPath)) return std::nullopt;

    // A SWAYSOCK that names no socket is passed over, and the search goes on below.
    if (auto sway = value("SWAYSOCK"); sway && isSocket(*sway)) {
        session.swaySocket = sway;
        session.family = WaylandFamily::wlroots;
        session.familySource = "SWAYSOCK";
        return session;
    }
    if (auto desktops = value("XDG_CURRENT_DESKTOP")) {
        // The first known name wins and unknown ones are passed over.
        for (const std::string& name : desktopNames(*desktops)) {
            if (auto family = familyOfDesktop(name)) {
                session.family = *family;
                session.familySource = "XDG_CURRENT_DESKTOP";
                break;
            }
        }
    }
    // sway's socket in the runtime directory, for a host that passed no SWAYSOCK.
    if (runtime && probes.entries && (session.familySource.empty() || session.family == WaylandFamily::wlroots)) {
        std::vector<std::string> names = probes.entries(*runtime);
        // Directory order is unspecified; sorting makes the choice among several sockets
        // repeatable. The order is by text, so pid 1200 comes before pid 900.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (isSwaySocketName(name, probes.uid) && isSocket(*runtime + "/" + name)) {
                session.swaySocket = *runtime + "/" + name;
                session.family = WaylandFamily::wlroots;
                // If the desktop variable had already settled the family, it stays the named
                // source.
                if (session.familySource.empty()) session.familySource = *session.swaySocket;
                break;
            }
        }
    }
    if (session.familySource.empty() && probes.busNameOwned) {
        const std::pair<const char*, WaylandFamily> owners[] = {
            {"org.gnome.Mutter.DisplayConfig", WaylandFamily::gnome},
            {"org.gnome.Shell", WaylandFamily::gnome},
            {"org.kde.KWin", WaylandFamily::kde},
        };
        for (const auto& [name, family] : owners) {
            if (probes.busNameOwned(name)) {
                session.family = family;
                session.familySource = name;
                break;
            }
        }
    }
    return session;
}

// The bus probe stays empty, so detection goes without the bus names unless the caller sets it.
WaylandProbes systemWaylandProbes() {
    WaylandProbes probes;
    probes.environment = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
    probes.isSocket = [](const std::string& path) {
        struct stat status {};
        // stat follows symbolic links, so a link to a socket counts as one.
        return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
    };
    probes.entries = [](const std::string& directory) {
        std::vector<std::string> names;
        DIR* dir = ::opendir(directory.c_str());
        if (!dir) return names;
        while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        ::closedir(dir);
        // The list includes the entries . and .., which the check of sway's socket name drops.
        return names;
    };
    probes.uid = ::getuid();
    return probes;
}

}  // namespace tactory
