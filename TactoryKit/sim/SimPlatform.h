#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform.h"

namespace tactory {

namespace sim {
class Desktop;
class SimOverlayWindows;
}

// A simulated desktop: every service of the seam over one desktop file (docs/sim-desktop.md). The
// desktop's state lives as long as the platform: an action's effect shows in the next read.
class SimPlatform final : public Platform {
public:
    explicit SimPlatform(std::unique_ptr<sim::Desktop> desktop);
    ~SimPlatform() override;

    std::string backendName() const override { return "sim"; }
    Accessibility& accessibility() override;
    WindowServer& windows() override;
    InputEvents& input() override;
    Workspace& workspace() override;
    Notifications& notifications() override;
    MainLoop& mainLoop() override;
    PermissionStore& permissions() override;
    Clock& clock() override;
    PrivateWindowEvents& privateWindowEvents() override;
    OverlayWindows* overlays() override;
    std::string accessibilityProblem() override;
    std::string accessibilityServiceProblem() override;

    // Everything the desktop received and did, oldest first: the same records as the event log file.
    std::vector<nlohmann::json> events() const;
    sim::Desktop& desktop() { return *desktop_; }
    // The overlays with what they show (SimOverlayWindows.h).
    sim::SimOverlayWindows& simOverlays();

private:
    struct Services;
    std::unique_ptr<sim::Desktop> desktop_;
    std::unique_ptr<Services> services_;
};

// The simulated desktop described by the JSON file at `path`. Throws PlatformUnavailableError with
// the place in the file when the file cannot be read or is not a valid desktop.
std::unique_ptr<Platform> makeSimPlatformFromFile(const std::string& path);

// The same from a document in memory; `sourceName` names it in messages and `baseDirectory` anchors
// the relative paths it holds.
std::unique_ptr<SimPlatform> makeSimPlatform(const nlohmann::ordered_json& document,
                                             const std::string& sourceName = "desktop.json",
                                             const std::string& baseDirectory = ".");
// Parses `text` as the document; text that is not JSON is refused like a bad file.
std::unique_ptr<SimPlatform> makeSimPlatformFromText(const std::string& text,
                                                     const std::string& sourceName = "desktop.json",
                                                     const std::string& baseDirectory = ".");

}  // namespace tactory
