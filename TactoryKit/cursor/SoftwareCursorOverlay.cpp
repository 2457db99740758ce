/*
 * Shows a drawn pointer in a small overlay window and animates it: it travels along a chosen
 * curve, rests with a slight wobble, pulses for clicks and goes away after 30 seconds at rest. A
 * wanted tip position is clamped to the screens, smoothed by the visual springs in advance, then
 * rendered, positioned and recorded by place. Moves and pulses are loops that serve the main loop
 * between frames, while idling, hiding and fading are timers on it. Since other work can run in
 * between, generation_ is raised by each new operation, and a loop or fade that finds it changed
 * stops. A move has to come first, because it creates the window that settle and pulse draw on.
 * The free functions at the end keep one overlay for the process and run its work through
 * performOnMain.
 */
#include "SoftwareCursorOverlay.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "CursorGeometry.h"
#include "CursorMotionSpring.h"
#include "VisualCursorObservation.h"
#include "VisualCursorReset.h"

namespace tactory {

using namespace cursor;

namespace {

constexpr double frameInterval = 1.0 / 120;  // moves and pulses
constexpr double idleInterval = 1.0 / 60;
// Seconds, counted from the latest settle or pulse; a move cancels the countdown.
constexpr double hideDelay = 30;
constexpr double fadeDuration = 0.12;
constexpr double pulseDuration = 0.16;
constexpr double pauseBetweenPulses = 0.05;
// A click count is the caller's number: the cursor shows at most this many pulses.
constexpr int64_t mostPulses = 10;

Rect unionRect(const Rect& a, const Rect& b) {
    double minX = std::min(a.minX(), b.minX()), minY = std::min(a.minY(), b.minY());
    double maxX = std::max(a.maxX(), b.maxX()), maxY = std::max(a.maxY(), b.maxY());
    return {{minX, minY}, {maxX - minX, maxY - minY}};
}

double easeInEaseOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Rounds up, so a wait is not cut short of the wanted time: 1/120 s is 8.33 ms and becomes 9 ms. A
// deadline already past still gives 1 ms, so a late animation keeps serving the main loop. The
// upper limit keeps the cast to an integer in range.
std::chrono::milliseconds millisecondsUntil(double seconds) {
    double ms = std::ceil(std::max(seconds, 0.0) * 1000);
    return std::chrono::milliseconds(static_cast<int64_t>(std::clamp(ms, 1.0, 1e9)));
}

}  // namespace

SoftwareCursorOverlay::SoftwareCursorOverlay(Platform& platform, std::optional<std::string> referenceImagePath)
    : platform_(platform), renderer_(std::move(referenceImagePath)) {}

SoftwareCursorOverlay::~SoftwareCursorOverlay() = default;

// The platform's clock in seconds. Animation progress, the visual springs and the observation
// timestamps all use it, so they can be compared with each other.
double SoftwareCursorOverlay::now() {
    return std::chrono::duration<double>(platform_.clock().now().time_since_epoch()).count();
}

// ---- screens

double SoftwareCursorOverlay::primaryBottom() {
    // The constant that flips between screen space, where y grows downwards, and cursor space,
    // where y grows upwards from the primary display's bottom edge. With a primary display ending
    // at 1080, screen y 100 is cursor y 980. Without a primary display the first one listed stands
    // in.
    auto displays = platform_.windows().displays();
    for (const auto& display : displays) {
        if (display.isPrimary) return display.frame.maxY();
    }
    return displays.empty() ? 0 : displays.front().frame.maxY();
}

// Reads the displays afresh on each call, so a changed layout takes effect at the next frame.
// place flips back with primaryBottom, so a change to the flip here has to be made there too.
std::vector<SoftwareCursorOverlay::Screen> SoftwareCursorOverlay::screens() {
    auto displays = platform_.windows().displays();
    double bottom = 0;
    for (const auto& display : displays) {
        if (display.isPrimary) bottom = display.frame.maxY();
    }
    if (bottom == 0 && !displays.empty()) bottom = displays.front().frame.maxY();
    // A rectangle's origin moves from its top-left to its bottom-left corner, hence maxY in the
    // flip. With bottom at 1080, a display 1024 high whose top is at 0 gets y = 1080 − 1024 = 56.
    auto toCursorSpace = [bottom](const Rect& r) {
        Rect s = r.standardized();
        return Rect{{s.minX(), bottom - s.maxY()}, s.size};
    };
    // The primary display first: it is the main screen when no screen contains a point.
    std::stable_partition(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.isPrimary; });
    std::vector<Screen> result;
    for (const auto& display : displays) {
        Rect visible = display.visibleFrame.isEmpty() ? display.frame : display.visibleFrame;
        result.push_back({toCursorSpace(display.frame), toCursorSpace(visible)});
    }
    return result;
}

// Limits the tip so that the whole panel, not just the tip, stays inside the visible area of the
// screen containing the point, or of the first screen when none does. For a panel 126 wide with
// its tip at x = 60.35, a visible area from 0 to 1920 allows 60.35 to 1854.35.
Point SoftwareCursorOverlay::clampTipPosition(Point p) {
    auto all = screens();
    if (all.empty()) return p;
    const Screen* screen = &all.front();
    for (const auto& candidate : all) {
        if (candidate.frame.contains(p)) {
            screen = &candidate;
            break;
        }
    }
    const Rect& v = screen->visibleFrame;
    double minX = v.minX() + tipInPanel.x, maxX = v.maxX() - (panelSize - tipInPanel.x);
    double minY = v.minY() + tipInPanel.y, maxY = v.maxY() - (panelSize - tipInPanel.y);
    auto clampAxis = [](double value, double low, double high) {
        // A NaN or infinite coordinate would spread through the spring state, so it is replaced by
        // the low limit. A visible area smaller than the panel makes high less than low, for which
        // std::clamp is undefined; the low limit is used then as well.
        if (!std::isfinite(value)) return low;
        return high < low ? low : std::clamp(value, low, high);
    };
    return {clampAxis(p.x, minX, maxX), clampAxis(p.y, minY, maxY)};
}

// The box around the visible areas of the start's and the end's screens, so a path crossing from
// one to the other does not count as leaving the bounds. A start on no screen uses the first one,
// and an end on no screen uses the start's. Without screens there are no bounds, and measure then
// treats each path as inside.
std::optional<Rect> SoftwareCursorOverlay::motionBounds(Point from, Point to) {
    auto all = screens();
    if (all.empty()) return std::nullopt;
    auto screenFor = [&](Point p) -> const Screen* {
        for (const auto& s : all) {
            if (s.frame.contains(p)) return &s;
        }
        return nullptr;
    };
    const Screen* a = screenFor(from);
    if (!a) a = &all.front();
    const Screen* b = screenFor(to);
    if (!b) b = a;
    return unionRect(a->visibleFrame, b->visibleFrame);
}

// ---- the overlay window

bool SoftwareCursorOverlay::ensurePanel() {
    // The panel is created once and kept through hiding. Translucency is read again at each move,
    // because both the fog drawing and the choice between fading and hiding at once depend on it.
    OverlayWindows* overlays = platform_.overlays();
    if (!overlays) return false;
    if (!panel_) panel_ = overlays->create({panelSize, panelSize});
    if (!panel_) return false;
    translucent_ = overlays->supportsTranslucency();
    return true;
}

void SoftwareCursorOverlay::configureOrdering(const std::optional<CursorTargetWindow>& window, Reorder whenInPlace) {
    OverlayWindows* overlays = platform_.overlays();
    if (!panel_ || !overlays) return;
    std::optional<CursorTargetWindow> target;
    // A window that is gone or has ID 0 counts as no target, so the overlay is never ordered
    // against a window that is not on screen.
    if (window && window->windowID != 0 && overlays->isWindowOnScreen(window->windowID)) target = window;
    // Window levels have no counterpart on X11: ordering against the window places the overlay.
    std::optional<uint32_t> above;
    if (target) above = target->windowID;
    if (whenInPlace == Reorder::always) {
        overlays->orderAbove(*panel_, above);
    } else {
        // Restacks only for a reason: the overlay is hidden, or its target has changed. A visible
        // overlay that had no target and still has none is left where it is.
        bool visible = overlays->isVisible(*panel_);
        if (!activeTargetWindow_ && !target) {
            if (!visible) overlays->orderAbove(*panel_, std::nullopt);
        } else if (target && activeTargetWindow_ == target && visible) {
            // Already where it belongs.
        } else if (!target) {
            overlays->orderAbove(*panel_, std::nullopt);
        } else {
            overlays->orderAbove(*panel_, above);
        }
    }
    // Assigned last because `window` may refer to this very member, as it does when
    // recheckTargetWindow calls, and because the comparisons above need the previous target.
    activeTargetWindow_ = target;
}

// Runs on each move frame and idle tick, since the window stack can change at any time. While the
// target is on screen the overlay is put above it again. Once the target is gone the overlay is
// ordered without one and the member is cleared, so later calls return at the first test.
void SoftwareCursorOverlay::recheckTargetWindow() {
    OverlayWindows* overlays = platform_.overlays();
    if (!activeTargetWindow_ || !overlays) return;
    if (activeTargetWindow_->windowID != 0 && overlays->isWindowOnScreen(activeTargetWindow_->windowID)) {
        configureOrdering(activeTargetWindow_, Reorder::always);
    } else {
        configureOrdering(std::nullopt, Reorder::onlyWhenNeeded);
    }
}

// ---- drawing

ARGBImage SoftwareCursorOverlay::renderFrame(const CursorVisualRenderState& s, double clickProgress) {
    ARGBImage image;
    image.width = image.height = static_cast<int>(panelSize);
    // Zero is a fully transparent pixel, so whatever the glyph leaves undrawn shows the desktop.
    image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
    // Cairo draws straight into image.pixels without owning it, so the vector must not be resized
    // while the surface exists. The row stride of width · 4 relies on four bytes per pixel.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(image.pixels.data()), CAIRO_FORMAT_ARGB32, image.width, image.height,
        image.width * 4);
    cairo_t* context = cairo_create(surface);
    SoftwareCursorGlyphRenderState glyph{s.rotation, s.cursorBodyOffset, s.fogOffset, s.fogOpacity, s.fogScale,
                                         clickProgress};
    renderer_.draw(context, glyph, {translucent_});
    cairo_destroy(context);
    // Flushing completes any pending drawing into the pixel buffer before the image is returned.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return image;
}

// Puts one frame on screen and records what was shown. The next move starts from
// displayedTipPosition_ and leaves in the direction given by viewRotation_, so frames must not
// bypass this method. Without a panel nothing is recorded either.
void SoftwareCursorOverlay::place(const CursorVisualRenderState& s, double clickProgress) {
    OverlayWindows* overlays = platform_.overlays();
    if (!panel_ || !overlays) return;
    Point origin = s.tipPosition - tipInPanel;  // bottom-left corner, cursor space
    overlays->setImage(*panel_, renderFrame(s, clickProgress));
    // The window is placed by its top-left corner in screen space, so the panel's top edge,
    // origin.y + panelSize, is what gets flipped. With a primary bottom of 1080, an origin y of
    // 400 and a panel of 126, the result is 554.
    overlays->setOrigin(*panel_, {origin.x, primaryBottom() - (origin.y + panelSize)});
    viewRotation_ = s.rotation;
    clickProgress_ = clickProgress;
    displayedTipPosition_ = s.tipPosition;
    writeObservationSnapshot(s.tipPosition, s.rotation);
}

// `toward` is where the springs pull, not where the tip is drawn: the returned tip trails behind
// it and catches up over several calls.
CursorVisualRenderState SoftwareCursorOverlay::advance(Point toward, double idleAngleOffset) {
    return advanceVisualDynamics(visualDynamicsState_, clampTipPosition(toward), idleAngleOffset, now());
}

void SoftwareCursorOverlay::writeObservationSnapshot(std::optional<Point> tip, std::optional<double> rotation) {
    if (!configuration_.observationFile) return;
    writeVisualCursorObservation(*configuration_.observationFile,
                                 {phase_, tip, restingTipPosition_, rotation, now()});
}

// ---- waiting on the main loop

void SoftwareCursorOverlay::serveUntil(double deadline) {
    // Timers and queued work can run in here and start another operation on this overlay. Callers
    // that go on drawing must compare generation_ again afterwards.
    platform_.mainLoop().runFor(millisecondsUntil(deadline - now()));
}

void SoftwareCursorOverlay::pause(double seconds) {
    double end = now() + seconds;
    while (now() < end) serveUntil(std::min(end, now() + frameInterval));
}

// ---- moving

CursorMotionCandidate SoftwareCursorOverlay::bestMotionCandidate(Point from, Point to,
                                                                 const std::optional<CursorTargetWindow>& window) {
    std::optional<Rect> bounds = motionBounds(from, to);
    // Both vectors have y pointing up. At rotation 0 both come to (−0.707, 0.707), up and to the
    // left; a positive rotation turns the start direction clockwise. The end direction ignores the
    // rotation, so the path arrives in the neutral heading.
    double r = viewRotation_;
    double h = -3 * std::numbers::pi / 4;
    Point startForward{std::cos(-h - r), std::sin(-h - r)};
    Point endForward{std::cos(h), -std::sin(h)};
    auto candidates = HeadingDrivenCursorMotionModel::makeCandidates(from, to, bounds, startForward, endForward);
    std::optional<CursorMotionCandidate> best = HeadingDrivenCursorMotionModel::chooseBestCandidate(candidates);
    // chooseBestCandidate returns nothing only for an empty list; a single plain bend then serves
    // as the path.
    if (!best) {
        CursorMotionCandidate fallback;
        fallback.identifier = "legacy-fallback";
        fallback.path = CursorMotionPath::bent(from, to, std::nullopt, 1);
        fallback.measurement = fallback.path.measure(bounds, 0.01, 24);
        best = fallback;
    }
    if (!window || candidates.empty()) return *best;

    // Prefer the paths that stay over the target window: hit-test each path's sample points
    // against the windows below the overlay itself (front to back), as the window under the drawn
    // pointer would be found. Windows in front of the overlay do not count: the overlay sits right
    // above the window it is ordered against, so a window covering that one covers the overlay too.
    auto windows = platform_.windows().onScreenWindows();
    if (!windows) return *best;
    // Stays 0 when there is no panel or overlay support, and the search below then matches
    // nothing.
    uint32_t own = panel_ && platform_.overlays() ? platform_.overlays()->windowNumber(*panel_) : 0;
    auto below = windows->begin();
    auto listed = std::find_if(windows->begin(), windows->end(),
                               [&](const WindowInfo& w) { return own != 0 && w.windowID == own; });
    if (listed != windows->end()) {
        below = std::next(listed);
    } else if (activeTargetWindow_) {
        // A window list without the overlay: it is directly above the window it is ordered against.
        below = std::find_if(windows->begin(), windows->end(),
                             [&](const WindowInfo& w) { return w.windowID == activeTargetWindow_->windowID; });
        if (below == windows->end()) below = windows->begin();
    }
    double bottom = primaryBottom();
    // The window list is in screen space, so the sample point is flipped back first. The list runs
    // front to back, so the first window containing the point is the one that would be seen there.
    auto windowAt = [&](Point p) -> std::optional<uint32_t> {
        Point screenPoint{p.x, bottom - p.y};
        for (auto w = below; w != windows->end(); ++w) {
            if (w->bounds.standardized().contains(screenPoint)) return w->windowID;
        }
        return std::nullopt;
    };
    std::vector<int> hits;
    size_t sampleCount = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        auto points = candidates[i].path.sampledConstraintPoints(6);
        if (i == 0) sampleCount = points.size();
        hits.push_back(static_cast<int>(std::count_if(points.begin(), points.end(), [&](Point p) {
            return windowAt(p) == window->windowID;
        })));
    }
    // Only the paths with the highest count over the target compete further. With counts 6, 4 and
    // 6, the second path is out however good its score. When no path touches the target, the
    // choice by score alone stands.
    int most = *std::max_element(hits.begin(), hits.end());
    if (most < 1) return *best;
    int wanted = (static_cast<size_t>(most) == sampleCount && sampleCount > 0) ? static_cast<int>(sampleCount) : most;
    std::vector<const CursorMotionCandidate*> kept;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (hits[i] == wanted) kept.push_back(&candidates[i]);
    }
    // The same order as chooseBestCandidate: in bounds first, then the lower score, then the
    // identifier, which makes ties repeatable. Since the list is already filtered, covering the
    // target outranks staying in bounds.
    std::stable_sort(kept.begin(), kept.end(), [](const CursorMotionCandidate* a, const CursorMotionCandidate* b) {
        if (a->measurement.staysInBounds != b->measurement.staysInBounds) return a->measurement.staysInBounds;
        if (a->score != b->score) return a->score < b->score;
        return a->identifier < b->identifier;
    });
    return kept.empty() ? *best : *kept.front();
}

// Returns only when the animation has finished or been taken over. The panel is secured before the
// timers stop and the generation rises, so a platform without overlays leaves a running operation
// alone.
void SoftwareCursorOverlay::moveCursor(Point point, const std::optional<CursorTargetWindow>& window,
                                       const Configuration& configuration) {
    if (!configuration.enabled || screens().empty()) return;
    configuration_ = configuration;
    configured_ = true;
    if (!ensurePanel()) return;
    stopTimers();
    ++generation_;
    configureOrdering(window, Reorder::onlyWhenNeeded);
    Point target = clampTipPosition(point);
    phase_ = "moving";
    // A fade stopped partway by the new generation leaves the panel partly transparent.
    platform_.overlays()->setOpacity(*panel_, 1);

    Point start;
    if (!displayedTipPosition_) {
        // With no earlier position, the first frame puts the panel's bottom-left corner at the
        // cursor-space origin, and the pointer travels in from there.
        start = tipInPanel;
        double time = now();
        visualDynamicsState_ = CursorVisualDynamicsState{time, start, {}, {}, 0, 0, 0};
        place({start, 0, {}, {}, 0.12, 1}, 0);
    } else {
        start = *displayedTipPosition_;
        if (!visualDynamicsState_) visualDynamicsState_ = CursorVisualDynamicsState{now(), start, {}, {}, 0, 0, 0};
        place(advance(start), 0);
    }
    // A distance of 2 points or less gets no path; a settle or pulse that follows still pulls the
    // tip to its own point.
    if (distance(start, target) > 2) animateMove(start, target, window);
}

// Two springs work in series: the progress spring sets how far along the path the aim is, and the
// visual springs make the drawn tip chase that aim.
void SoftwareCursorOverlay::animateMove(Point from, Point to, const std::optional<CursorTargetWindow>& window) {
    CursorMotionCandidate chosen = bestMotionCandidate(from, to, window);
    lastPathIdentifier_ = chosen.identifier;
    const auto& spring = CursorMotionSpringConfiguration::official;
    double duration = OfficialCursorMotionModel::closeEnoughTime();
    double start = now();
    CursorMotionSpringState progress;
    // A reset or another move while this one animates (from work the main loop serves between
    // frames) ends it: the overlay is theirs now.
    uint64_t generation = generation_;
    for (int frame = 1;; ++frame) {
        if (generation != generation_) return;
        recheckTargetWindow();
        // Progress follows the clock, not the frame count, so slow frames skip ahead instead of
        // prolonging the move. The simulated time handed to the spring equals the elapsed time,
        // capped at the full duration.
        double fraction = std::clamp((now() - start) / std::max(duration, 0.001), 0.0, 1.0);
        progress.advance(spring, duration * fraction);
        place(advance(chosen.path.sample(progress.position).point), 0);
        if (fraction >= 1 || progress.isSettled(spring)) break;
        // Deadlines count from the start of the move, so a late frame does not delay the rest:
        // frame 12 is due 0.1 s in, whatever the earlier ones cost.
        serveUntil(start + frame * frameInterval);
    }
    if (generation != generation_) return;
    // The progress spring stops within a tolerance of 1, so the aim is finally set to the exact
    // end point.
    place(advance(to), 0);
}

void SoftwareCursorOverlay::settle(Point point, const std::optional<CursorTargetWindow>& window,
                                   const Configuration& configuration) {
    if (!configuration.enabled || screens().empty()) return;
    configuration_ = configuration;
    configured_ = true;
    ++generation_;
    configureOrdering(window, Reorder::onlyWhenNeeded);
    // Set before the idle animation starts, which does nothing without it; the idle ticks keep
    // pulling the tip to this point.
    restingTipPosition_ = clampTipPosition(point);
    phase_ = "settling";
    place(advance(*restingTipPosition_), 0);
    startIdleAnimation();
    scheduleHide(hideDelay);
}

// ---- pulsing

void SoftwareCursorOverlay::pulse(Point point, const std::optional<CursorTargetWindow>& window, int64_t clickCount,
                                  bool rightButton, const Configuration& configuration) {
    if (!configuration.enabled || screens().empty()) return;
    configuration_ = configuration;
    configured_ = true;
    ++generation_;
    configureOrdering(window, Reorder::onlyWhenNeeded);
    Point tip = clampTipPosition(point);
    // Without earlier motion the springs start at rest on the click point, so the pointer appears
    // there instead of sliding in.
    if (!visualDynamicsState_) visualDynamicsState_ = CursorVisualDynamicsState{now(), tip, {}, {}, 0, 0, 0};
    restingTipPosition_ = tip;
    phase_ = "pulse";
    uint64_t generation = generation_;
    // The clamp turns a count of 0 or less into one pulse, and 25 into 10.
    animateClickPulse(tip, std::clamp<int64_t>(clickCount, 1, mostPulses), rightButton);
    // Serving the main loop during the pulse may have let a reset or a new move take over;
    // starting timers now would disturb it.
    if (generation != generation_) return;
    startIdleAnimation();
    scheduleHide(hideDelay);
}

void SoftwareCursorOverlay::animateClickPulse(Point tip, int64_t clickCount, bool rightButton) {
    double amplitude = rightButton ? 0.82 : 1;
    uint64_t generation = generation_;
    for (int64_t click = 0; click < clickCount; ++click) {
        double start = now();
        for (int frame = 1;; ++frame) {
            if (generation != generation_) return;
            double t = std::clamp((now() - start) / pulseDuration, 0.0, 1.0);
            // Half a sine wave: the squash rises from 0 to its peak after 80 ms and is back at 0
            // after 160 ms. A right click peaks at 0.82 of a left one.
            place(advance(tip), amplitude * std::sin(std::numbers::pi * t));
            if (t >= 1) break;
            serveUntil(start + frame * frameInterval);
        }
        // Pauses only between pulses, so three clicks take about 3 · 0.16 + 2 · 0.05 = 0.58 s.
        if (click + 1 < clickCount) pause(pauseBetweenPulses);
    }
    if (generation != generation_) return;
    place(advance(tip), 0);
}

// ---- idling and hiding

void SoftwareCursorOverlay::stopTimers() {
    // The fade timer is not stopped here. Its callback compares generations and ends by itself, so
    // callers raise generation_ as well.
    hideTimer_.reset();
    idleTimer_.reset();
}

void SoftwareCursorOverlay::startIdleAnimation() {
    if (screens().empty() || !restingTipPosition_) return;
    idleTimer_.reset();
    phase_ = "idle";
    idlePhase_ = 0;
    idleStart_ = now();
    idleTicks_ = 0;
    place(advance(*restingTipPosition_), 0);
    idleTimer_ = platform_.mainLoop().schedule(millisecondsUntil(idleInterval), [this] { idleTick(); });
}

void SoftwareCursorOverlay::idleTick() {
    // Ticks keep to a 1/60 s grid from the start, whatever each one costs.
    ++idleTicks_;
    // After the third tick the next is due at 4/60 s from the start. If ticks fall behind, the
    // wait shrinks to 1 ms until they have caught up.
    double next = idleStart_ + static_cast<double>(idleTicks_ + 1) * idleInterval;
    idleTimer_ = platform_.mainLoop().schedule(millisecondsUntil(next - now()), [this] { idleTick(); });
    if (!panel_ || !restingTipPosition_) return;
    recheckTargetWindow();
    phase_ = "idle";
    idlePhase_ += 0.05;
    // The sine's argument grows by 0.8 · 0.05 = 0.04 a tick, so one wobble takes about 157 ticks,
    // or 2.6 s, and swings 0.09 radians to each side.
    place(advance(*restingTipPosition_, 0.09 * std::sin(0.8 * idlePhase_)), 0);
}

void SoftwareCursorOverlay::scheduleHide(double seconds) {
    // Assigning replaces a pending timer, so the latest call alone decides when the cursor hides.
    hideTimer_ = platform_.mainLoop().schedule(millisecondsUntil(seconds), [this] { hide(); });
}

void SoftwareCursorOverlay::hide() {
    if (!panel_) return;
    stopTimers();
    // The new generation ends a running move or pulse, which would otherwise draw over the fade;
    // the fade carries the number to notice its own replacement.
    uint64_t generation = ++generation_;
    if (!translucent_) {
        // A shaped window cannot fade: it goes at once.
        finishHide();
        return;
    }
    fadeFrame(generation, now());
}

void SoftwareCursorOverlay::fadeFrame(uint64_t generation, double start) {
    // A move, hide or reset since the fade began owns the overlay now.
    if (generation != generation_) return;
    double t = (now() - start) / fadeDuration;
    if (t >= 1) {
        fadeTimer_.reset();
        finishHide();
        return;
    }
    // Opacity also follows elapsed time: 30 ms into the 120 ms fade it is 1 − 0.156 = 0.84.
    platform_.overlays()->setOpacity(*panel_, 1 - easeInEaseOut(t));
    fadeTimer_ = platform_.mainLoop().schedule(millisecondsUntil(idleInterval),
                                               [this, generation, start] { fadeFrame(generation, start); });
}

// Forgets position, target and spring state, so the next move starts afresh, but keeps the panel
// for reuse. Opacity returns to 1 only after the window is hidden; the other way round, a faded
// cursor would flash.
void SoftwareCursorOverlay::finishHide() {
    displayedTipPosition_.reset();
    restingTipPosition_.reset();
    activeTargetWindow_.reset();
    visualDynamicsState_.reset();
    phase_ = "hidden";
    writeObservationSnapshot(std::nullopt, std::nullopt);
    if (panel_ && platform_.overlays()) {
        platform_.overlays()->hide(*panel_);
        platform_.overlays()->setOpacity(*panel_, 1);
    }
}

void SoftwareCursorOverlay::reset(const Configuration& settings) {
    // Settings from the latest enabled call stay in force, so the hidden state is written to the
    // observation file of the request that showed the cursor.
    if (!configured_) configuration_ = settings;
    stopTimers();
    ++generation_;
    finishHide();
    // The request whose turn ended sees the cursor hidden too, when another one showed it.
    if (settings.observationFile && settings.observationFile != configuration_.observationFile) {
        writeVisualCursorObservation(*settings.observationFile,
                                     {phase_, std::nullopt, std::nullopt, std::nullopt, now()});
    }
}

// ---- the process's cursor

namespace {

// Guards the shared pointer and the image path, not the overlay's own state, which is protected by
// running its work through performOnMain.
std::mutex sharedMutex;
std::optional<std::string> referenceImagePath;
std::unique_ptr<SoftwareCursorOverlay> sharedOverlay;

SoftwareCursorOverlay* existingSharedOverlay() {
    std::lock_guard lock(sharedMutex);
    return sharedOverlay.get();
}

template <typename Work>
void onMainWithOverlay(Platform& platform, const VisualCursorSettings& settings, Work work) {
    // Disabled settings return before an overlay is created. The lambda below captures by
    // reference, so it relies on performOnMain not returning before the work has run.
    if (!settings.enabled) return;
    VisualCursorSupport::performOnMain(platform, [&] { work(sharedSoftwareCursorOverlay(platform), settings); });
}

}  // namespace

SoftwareCursorOverlay& sharedSoftwareCursorOverlay(Platform& platform) {
    std::lock_guard lock(sharedMutex);
    // An overlay keeps a reference to its platform, so a different platform needs a new one.
    if (!sharedOverlay || &sharedOverlay->platform() != &platform) {
        sharedOverlay = std::make_unique<SoftwareCursorOverlay>(platform, referenceImagePath);
    }
    return *sharedOverlay;
}

// The path is read when an overlay is constructed; an existing one keeps its image until it is
// discarded or replaced.
void setSoftwareCursorReferenceImagePath(std::optional<std::string> path) {
    std::lock_guard lock(sharedMutex);
    referenceImagePath = std::move(path);
}

void discardSharedSoftwareCursorOverlay() {
    std::lock_guard lock(sharedMutex);
    sharedOverlay.reset();
}

void moveTactoryVisualCursor(Platform& platform, const VisualCursorTarget& target,
                             const VisualCursorSettings& settings) {
    onMainWithOverlay(platform, settings, [&](SoftwareCursorOverlay& overlay, const auto& configuration) {
        overlay.moveCursor(target.point, target.window, configuration);
    });
}

void settleTactoryVisualCursor(Platform& platform, const VisualCursorTarget& target,
                               const VisualCursorSettings& settings) {
    onMainWithOverlay(platform, settings, [&](SoftwareCursorOverlay& overlay, const auto& configuration) {
        overlay.settle(target.point, target.window, configuration);
    });
}

void pulseTactoryVisualCursor(Platform& platform, const VisualCursorTarget& target, int64_t clickCount,
                              bool rightButton, const VisualCursorSettings& settings) {
    onMainWithOverlay(platform, settings, [&](SoftwareCursorOverlay& overlay, const auto& configuration) {
        overlay.pulse(target.point, target.window, clickCount, rightButton, configuration);
    });
}

// Ignores settings.enabled, so a request with the cursor turned off can still hide one shown
// earlier. It never creates an overlay, and exceptions are swallowed because the function is
// noexcept and would otherwise end the process.
void resetTactoryVisualCursor(Platform& platform, const VisualCursorSettings& settings) noexcept {
    try {
        SoftwareCursorOverlay* existing = existingSharedOverlay();
        if (!existing) {
            // Nothing was ever shown, so nothing is hidden; the observation file still says hidden.
            if (settings.observationFile) {
                double now = std::chrono::duration<double>(platform.clock().now().time_since_epoch()).count();
                writeVisualCursorObservation(*settings.observationFile,
                                             {"hidden", std::nullopt, std::nullopt, std::nullopt, now});
            }
            return;
        }
        // Runs on the platform the overlay was built with, which may differ from the argument. The
        // overlay is looked up again inside, since it may have been discarded before the work
        // runs, and the settings are copied into the lambda.
        VisualCursorSupport::performOnMain(existing->platform(), [settings] {
            if (SoftwareCursorOverlay* overlay = existingSharedOverlay()) overlay->reset(settings);
        });
    } catch (...) {
    }
}

}  // namespace tactory
