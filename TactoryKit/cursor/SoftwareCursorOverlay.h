#pragma once

// The software cursor: a small overlay holding the drawn pointer, ordered just above the target
// app's window, that glides to each action's point along a chosen path, pulses when a click lands,
// idles there with a slight wobble and fades out 30 s after the last action, or at once when the
// agent's turn ends. It takes no input and no focus. Points are in the cursor's global space
// (origin at the bottom-left corner of the primary display, y upwards).
//
// Everything here runs on the main thread; the service reaches it through
// VisualCursorSupport::performOnMain, and waits while a move animates (about 1.43 s): between frames
// the main loop keeps serving, in slices of 1/120 s.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CursorMotionModel.h"
#include "CursorVisualDynamics.h"
#include "Platform.h"
#include "SoftwareCursorGlyph.h"
#include "TactorySettings.h"
#include "VisualCursorSupport.h"
#include "VisualCursorTarget.h"

namespace tactory {

class SoftwareCursorOverlay {
public:
    // Whether the cursor is shown and where its observation file goes: the settings of the request
    // that moves it. Its idle frames and its hide keep writing where the last request said.
    using Configuration = VisualCursorSettings;

    // The overlay's size, and where the pointer's tip sits in it from its bottom-left corner.
    static constexpr double panelSize = 126;
    static constexpr Point tipInPanel{60.35, 70.3};

    explicit SoftwareCursorOverlay(Platform& platform, std::optional<std::string> referenceImagePath = std::nullopt);
    ~SoftwareCursorOverlay();
    SoftwareCursorOverlay(const SoftwareCursorOverlay&) = delete;
    SoftwareCursorOverlay& operator=(const SoftwareCursorOverlay&) = delete;

    // Glides to `point` (clamped to the screen), ordered above `window`. Creates the overlay on
    // first use.
    void moveCursor(Point point, const std::optional<CursorTargetWindow>& window, const Configuration& configuration);
    // Rests at `point`: idles there and hides 30 s later.
    void settle(Point point, const std::optional<CursorTargetWindow>& window, const Configuration& configuration);
    // A click landed at `point`: one pulse per click, then idle, and hide 30 s later.
    void pulse(Point point, const std::optional<CursorTargetWindow>& window, int64_t clickCount, bool rightButton,
               const Configuration& configuration);
    // Hides at once and forgets where the cursor was (the agent's turn ended). The "hidden" state
    // goes into the observation file the cursor was last shown under and into `settings`'s, the
    // settings of the request whose turn ended.
    void reset(const Configuration& settings = {});

    // What the user sees, for tests.
    const std::string& phase() const { return phase_; }
    std::optional<Point> displayedTipPosition() const { return displayedTipPosition_; }
    std::optional<Point> restingTipPosition() const { return restingTipPosition_; }
    std::optional<CursorTargetWindow> activeTargetWindow() const { return activeTargetWindow_; }
    std::optional<uint32_t> overlayWindow() const { return panel_; }
    double clickProgress() const { return clickProgress_; }
    Platform& platform() { return platform_; }
    // The identifier of the path the last move took.
    const std::string& lastPathIdentifier() const { return lastPathIdentifier_; }

    // One frame's image, as the overlay shows it.
    ARGBImage renderFrame(const cursor::CursorVisualRenderState& state, double clickProgress);

private:
    struct Screen {
        Rect frame;         // cursor space
        Rect visibleFrame;  // cursor space
    };
    std::vector<Screen> screens();
    Point clampTipPosition(Point point);
    std::optional<Rect> motionBounds(Point from, Point to);
    // Converts between the cursor's space and global top-left points.
    double primaryBottom();

    bool ensurePanel();
    // `whenInPlace`: whether an overlay already above the window (or in front) is ordered again.
    enum class Reorder { always, onlyWhenNeeded };
    void configureOrdering(const std::optional<CursorTargetWindow>& window, Reorder whenInPlace);
    void recheckTargetWindow();
    cursor::CursorMotionCandidate bestMotionCandidate(Point from, Point to,
                                                      const std::optional<CursorTargetWindow>& window);
    void animateMove(Point from, Point to, const std::optional<CursorTargetWindow>& window);
    void animateClickPulse(Point tip, int64_t clickCount, bool rightButton);
    void startIdleAnimation();
    void idleTick();
    void scheduleHide(double seconds);
    void hide();
    void fadeFrame(uint64_t generation, double start);
    // Orders the overlay out and forgets where the cursor was.
    void finishHide();
    void stopTimers();
    cursor::CursorVisualRenderState advance(Point toward, double idleAngleOffset = 0);
    void place(const cursor::CursorVisualRenderState& state, double clickProgress);
    void pause(double seconds);
    // Serves the main loop until `deadline` (media time), at least one millisecond.
    void serveUntil(double deadline);
    void writeObservationSnapshot(std::optional<Point> tip, std::optional<double> rotation);
    double now();

    Platform& platform_;
    cursor::SoftwareCursorGlyphRenderer renderer_;
    Configuration configuration_;
    bool configured_ = false;  // a move, settle or pulse has set the configuration
    std::optional<uint32_t> panel_;
    bool translucent_ = true;
    std::optional<CursorTargetWindow> activeTargetWindow_;
    std::optional<Point> restingTipPosition_;
    std::optional<Point> displayedTipPosition_;
    std::optional<cursor::CursorVisualDynamicsState> visualDynamicsState_;
    double viewRotation_ = 0;
    double clickProgress_ = 0;
    std::shared_ptr<void> hideTimer_, idleTimer_, fadeTimer_;
    double idlePhase_ = 0;
    double idleStart_ = 0;
    uint64_t idleTicks_ = 0;
    // Counts moves, hides and resets: a fade that finishes after one of them began does nothing.
    uint64_t generation_ = 0;
    std::string phase_ = "hidden";
    std::string lastPathIdentifier_;
};

// The process's software cursor, created on first use on the main thread over the platform the
// service acts on (made anew when a different platform comes). The reference image path set before
// first use chooses the reference pointer image.
SoftwareCursorOverlay& sharedSoftwareCursorOverlay(Platform& platform);
void setSoftwareCursorReferenceImagePath(std::optional<std::string> path);
// Drops the process's cursor (in tests, before the platform it uses goes).
void discardSharedSoftwareCursorOverlay();

// The service's hooks, under the settings of the request at hand: each hands the work to the main
// thread and waits for it. They do nothing when those settings have the cursor off.
void moveTactoryVisualCursor(Platform& platform, const VisualCursorTarget& target,
                             const VisualCursorSettings& settings);
void settleTactoryVisualCursor(Platform& platform, const VisualCursorTarget& target,
                               const VisualCursorSettings& settings);
void pulseTactoryVisualCursor(Platform& platform, const VisualCursorTarget& target, int64_t clickCount,
                              bool rightButton, const VisualCursorSettings& settings);

}  // namespace tactory
