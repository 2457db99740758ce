#pragma once

// Draws the software cursor for one frame into its 126 × 126 point view: a soft grey fog and an
// arrow-shaped pointer with a white outline and a faint blurred shadow, turned by the cursor's
// rotation, shifted by its motion offsets and squashed while a click pulses. A reference image, when
// one is given, is drawn instead of the procedural pointer.
//
// The drawing is described with y pointing up, the view's bottom-left corner at (0, 0); the
// motion offsets count y downwards, so their vertical parts are subtracted.

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

#include "Geometry.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace tactory::cursor {

struct SoftwareCursorGlyphRenderState {
    double rotation = 0;  // radians
    Point cursorBodyOffset;
    Point fogOffset;
    double fogOpacity = 0.12;
    double fogScale = 1;
    double clickProgress = 0;
};

namespace SoftwareCursorGlyphMetrics {
inline constexpr double viewSize = 126;
// Where the pointer's tip sits in the view, from its bottom-left corner.
inline constexpr Point tip{60.35, 70.3};
inline constexpr double targetNeutralHeading = -3 * std::numbers::pi / 4;
inline constexpr double proceduralContourNeutralHeading = -1.684242728174528;
inline constexpr double pointerArtworkRotation = proceduralContourNeutralHeading - targetNeutralHeading;
}  // namespace SoftwareCursorGlyphMetrics

struct SoftwareCursorGlyphOptions {
    // Without translucency (no compositing manager) the window is cut to the pointer's shape, so the
    // fog, which would be cut into a hard disc, is left out.
    bool drawFog = true;
};

class SoftwareCursorGlyphRenderer {
public:
    // `referenceImagePath`: a PNG drawn in place of the procedural pointer, loaded on first use;
    // a missing or unreadable file leaves the procedural pointer.
    explicit SoftwareCursorGlyphRenderer(std::optional<std::string> referenceImagePath = std::nullopt);
    ~SoftwareCursorGlyphRenderer();
    SoftwareCursorGlyphRenderer(const SoftwareCursorGlyphRenderer&) = delete;
    SoftwareCursorGlyphRenderer& operator=(const SoftwareCursorGlyphRenderer&) = delete;

    // Draws into `context`: a cairo image surface of the whole view, its user space the view's
    // points with y pointing down (scaled to the surface's pixels with cairo_scale). The context's
    // state is left as it was.
    void draw(cairo_t* context, const SoftwareCursorGlyphRenderState& state,
              const SoftwareCursorGlyphOptions& options = {});

    bool usesReferenceImage();

private:
    void drawReferenceImage(cairo_t* context, const SoftwareCursorGlyphRenderState& state);
    void drawPointer(cairo_t* context, const SoftwareCursorGlyphRenderState& state);

    std::optional<std::string> referenceImagePath_;
    bool referenceImageLoaded_ = false;
    cairo_surface_t* referenceImage_ = nullptr;
};

// The fog's two radial gradients at a pulse `p` (0 … 1), as alpha stops; exposed for tests.
struct FogStop {
    double position, red, green, blue, alpha;
};
struct FogGradients {
    double outerRadius;
    FogStop outer[4];
    double coreRadius;
    FogStop core[3];
};
FogGradients fogGradients(double pulse, double fogOpacity, double fogScale);

}  // namespace tactory::cursor
