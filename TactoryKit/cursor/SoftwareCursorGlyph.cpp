/*
 * Draws the cursor with cairo, either from a reference PNG or as a vector pointer with a fog glow
 * and a soft shadow. draw cleans the state, flips the context to y upwards and picks one of the
 * two ways, depending on whether usesReferenceImage could load an image. The vector way paints the
 * fog first, then the blurred shadow, the fill and the outline. Offsets and rotations in the
 * render state count y downwards, which is why they are negated on their way into the flipped
 * space.
 */
#include "SoftwareCursorGlyph.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tactory::cursor {
namespace {

namespace Metrics = SoftwareCursorGlyphMetrics;

// The pointer's outline on its design grid: (y, left x, right x), from the tip row downwards.
constexpr std::array<std::array<int, 3>, 30> outlineRows{{
    {39, 17, 21}, {38, 16, 22}, {37, 15, 22}, {36, 15, 23}, {35, 15, 24}, {34, 15, 24}, {33, 14, 25}, {32, 14, 25},
    {31, 14, 26}, {30, 14, 27}, {29, 13, 29}, {28, 13, 31}, {27, 13, 34}, {26, 13, 36}, {25, 13, 37}, {24, 12, 37},
    {23, 12, 37}, {22, 12, 37}, {21, 12, 37}, {20, 12, 36}, {19, 11, 36}, {18, 11, 34}, {17, 11, 32}, {16, 11, 30},
    {15, 10, 27}, {14, 10, 25}, {13, 10, 23}, {12, 11, 21}, {11, 11, 19}, {10, 13, 16},
}};
constexpr double pointerBoxSize = 21;

// Maps the design grid, x from 10 to 38 and y from 10 to 39, onto a rectangle. The grid point (17,
// 39) lands a quarter of the width from the left, at the box's maxY.
struct Box {
    double minX, minY, width, height;
    Point map(double x, double y) const { return {minX + (x - 10) / 28 * width, minY + (y - 10) / 29 * height}; }
};

// Goes down the left edge and back up the right one, giving a single closed outline. The path is
// left current on the context for the caller to fill, stroke or measure.
void addPointerPath(cairo_t* context, const Box& box) {
    cairo_new_path(context);
    Point first = box.map(outlineRows[0][1], outlineRows[0][0]);
    cairo_move_to(context, first.x, first.y);
    for (size_t i = 1; i < outlineRows.size(); ++i) {
        Point p = box.map(outlineRows[i][1], outlineRows[i][0]);
        cairo_line_to(context, p.x, p.y);
    }
    // Counts down with the decrement in the test, because an unsigned index could not fail an i >=
    // 0 check.
    for (size_t i = outlineRows.size(); i-- > 0;) {
        Point p = box.map(outlineRows[i][2], outlineRows[i][0]);
        cairo_line_to(context, p.x, p.y);
    }
    cairo_close_path(context);
}

// One pass of a box blur of half-width `radius` along rows (or columns) of an A8 image.
void boxBlurPass(std::vector<uint8_t>& pixels, std::vector<uint8_t>& scratch, int width, int height, int stride,
                 int radius, bool alongRows) {
    // One loop serves both directions: along rows neighbouring pixels are 1 byte apart, along
    // columns one stride apart.
    int lines = alongRows ? height : width;
    int count = alongRows ? width : height;
    int step = alongRows ? 1 : stride;
    int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        uint8_t* base = pixels.data() + (alongRows ? line * stride : line);
        int sum = 0;
        // Pixels outside the image count as 0, so coverage fades towards the borders.
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < count) ? base[i * step] : 0;
        for (int i = 0; i < count; ++i) {
            // Results go to scratch because the sum still has to subtract original values from
            // base. With radius 1, a lone pixel of 255 becomes three of (255 + 1) / 3 = 85.
            scratch[static_cast<size_t>(i)] = static_cast<uint8_t>((sum + window / 2) / window);
            // Sliding the window by one entering and one leaving pixel keeps the cost per pixel
            // independent of the radius.
            int leaving = i - radius, entering = i + radius + 1;
            if (leaving >= 0) sum -= base[leaving * step];
            if (entering < count) sum += base[entering * step];
        }
        for (int i = 0; i < count; ++i) base[i * step] = scratch[static_cast<size_t>(i)];
    }
}

// A gaussian of `sigma` pixels, approximated by three box blurs.
void blurMask(cairo_surface_t* mask, double sigma) {
    // Picks the box size whose three passes together come close to the wanted spread: sigma 2
    // gives sqrt(17) / 2 ≈ 2.06, so radius 2.
    int radius = static_cast<int>(std::lround(std::sqrt(12 * sigma * sigma / 3 + 1) / 2));
    if (radius < 1) return;
    // Cairo needs a flush before its pixels are read directly and a dirty mark after they are
    // written.
    cairo_surface_flush(mask);
    int width = cairo_image_surface_get_width(mask), height = cairo_image_surface_get_height(mask);
    int stride = cairo_image_surface_get_stride(mask);
    unsigned char* data = cairo_image_surface_get_data(mask);
    std::vector<uint8_t> pixels(data, data + static_cast<size_t>(stride) * height);
    // Sized for the longer side, since the same buffer holds rows and columns in turn.
    std::vector<uint8_t> scratch(static_cast<size_t>(std::max(width, height)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(pixels, scratch, width, height, stride, radius, true);
        boxBlurPass(pixels, scratch, width, height, stride, radius, false);
    }
    std::copy(pixels.begin(), pixels.end(), data);
    cairo_surface_mark_dirty(mask);
}

void drawFog(cairo_t* context, Point center, double pulse, double fogOpacity, double fogScale) {
    FogGradients gradients = fogGradients(pulse, fogOpacity, fogScale);
    auto paintGradient = [&](double radius, const FogStop* stops, size_t count) {
        cairo_pattern_t* pattern = cairo_pattern_create_radial(center.x, center.y, 0, center.x, center.y, radius);
        // Cairo reports failure through an error object, not a null pointer, so the pattern is
        // destroyed on this path too.
        if (cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
            cairo_pattern_destroy(pattern);
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const FogStop& s = stops[i];
            cairo_pattern_add_color_stop_rgba(pattern, s.position, s.red, s.green, s.blue, s.alpha);
        }
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_save(context);
        cairo_set_source(context, pattern);
        // Beyond its radius the gradient is transparent: only the disc is painted.
        cairo_new_path(context);
        cairo_arc(context, center.x, center.y, radius + 1, 0, 2 * std::numbers::pi);
        cairo_fill(context);
        cairo_restore(context);
        // The context holds its own reference while the pattern is its source, so dropping ours
        // here balances the create.
        cairo_pattern_destroy(pattern);
        return true;
    };
    // The wide outer glow goes first and the core on top of it; if the outer one has no radius or
    // fails, the core is left out. The counts 4 and 3 must match the stops filled in by
    // fogGradients.
    if (!(gradients.outerRadius > 0) || !paintGradient(gradients.outerRadius, gradients.outer, 4)) return;
    if (gradients.coreRadius > 0) paintGradient(gradients.coreRadius, gradients.core, 3);
}

// A finite number, 0 otherwise: a state from outside never turns into a broken transform.
double finite(double value) { return std::isfinite(value) ? value : 0; }

// finite has to run before clamp, since clamp would let a NaN through. The limits also keep the
// click progress in 0 to 1, which the scale factors in the drawing code build on.
SoftwareCursorGlyphRenderState sanitized(SoftwareCursorGlyphRenderState s) {
    s.rotation = finite(s.rotation);
    s.cursorBodyOffset = {finite(s.cursorBodyOffset.x), finite(s.cursorBodyOffset.y)};
    s.fogOffset = {finite(s.fogOffset.x), finite(s.fogOffset.y)};
    s.fogOpacity = std::clamp(finite(s.fogOpacity), 0.0, 1.0);
    s.fogScale = std::clamp(finite(s.fogScale), 0.0, 4.0);
    s.clickProgress = std::clamp(finite(s.clickProgress), 0.0, 1.0);
    return s;
}

}  // namespace

FogGradients fogGradients(double p, double fogOpacity, double fogScale) {
    // Strength relative to the resting opacity of 0.12, which gives 1. An opacity of 0.34 would
    // give 2.83 and is capped at 2.2, so the strongest centre alpha is (0.4 + 0.02) * 2.2 ≈ 0.92,
    // still below 1.
    double g = std::clamp(fogOpacity / 0.12, 0.28, 2.2);
    // At scale 1 the radius grows from 33 at rest to 34.2 at full click, and the core then takes
    // 0.325 of it, about 11.1.
    double radius = 1.2 * p + 33 * fogScale;
    return {radius,
            {{0, 0.38, 0.36, 0.35, (0.4 + 0.02 * p) * g},
             {0.5, 0.43, 0.41, 0.4, (0.28 + 0.015 * p) * g},
             {0.82, 0.46, 0.44, 0.43, 0.11 * g},
             {1, 0.6, 0.6, 0.6, 0}},
            (0.3 + 0.025 * p) * radius,
            {{0, 0.41, 0.39, 0.38, (0.02 + 0.006 * p) * g}, {0.62, 0.44, 0.41, 0.4, 0.008 * g}, {1, 0.8, 0.8, 0.8, 0}}};
}

// Only stores the path; the image is read on the first call of usesReferenceImage.
SoftwareCursorGlyphRenderer::SoftwareCursorGlyphRenderer(std::optional<std::string> referenceImagePath)
    : referenceImagePath_(std::move(referenceImagePath)) {}

// The renderer owns the loaded surface; a copy sharing the pointer would release it twice.
SoftwareCursorGlyphRenderer::~SoftwareCursorGlyphRenderer() {
    if (referenceImage_) cairo_surface_destroy(referenceImage_);
}

// Loads on the first call and answers from the cached result afterwards.
bool SoftwareCursorGlyphRenderer::usesReferenceImage() {
    if (!referenceImageLoaded_) {
        // Set before the attempt, so a missing or broken image is tried once and not again for
        // each frame.
        referenceImageLoaded_ = true;
        if (referenceImagePath_) {
            cairo_surface_t* image = cairo_image_surface_create_from_png(referenceImagePath_->c_str());
            if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(image) > 0 &&
                cairo_image_surface_get_height(image) > 0) {
                referenceImage_ = image;
            } else {
                // A failed load still returns a surface object, which has to be released like a
                // good one.
                cairo_surface_destroy(image);
            }
        }
    }
    return referenceImage_ != nullptr;
}

void SoftwareCursorGlyphRenderer::draw(cairo_t* context, const SoftwareCursorGlyphRenderState& rawState,
                                       const SoftwareCursorGlyphOptions& options) {
    SoftwareCursorGlyphRenderState state = sanitized(rawState);
    // Paired with the restore at the end, so the caller's transform and source come back
    // unchanged.
    cairo_save(context);
    // From here on y points up, as the drawing is described.
    cairo_translate(context, 0, Metrics::viewSize);
    // Together with the translation this maps y to viewSize - y: 0 is now the bottom edge and
    // viewSize the top.
    cairo_scale(context, 1, -1);
    if (usesReferenceImage()) {
        drawReferenceImage(context, state);
    } else {
        // The fog option affects the vector drawing alone; the reference image is painted without
        // separate fog.
        if (options.drawFog) {
            Point center{Metrics::viewSize / 2 + state.fogOffset.x, Metrics::viewSize / 2 - state.fogOffset.y};
            drawFog(context, center, state.clickProgress, state.fogOpacity, state.fogScale);
        }
        drawPointer(context, state);
    }
    cairo_restore(context);
}

// Both drawings turn and squash about the tip, shifted by the body offset, so the tip stays on
// the action's point whatever the rotation.
void SoftwareCursorGlyphRenderer::drawReferenceImage(cairo_t* context, const SoftwareCursorGlyphRenderState& s) {
    Point b = s.cursorBodyOffset;
    double p = s.clickProgress;
    cairo_save(context);
    // Cairo applies the transform given last to the points first, so this block reads from the
    // bottom up: move the tip to the origin, squash, rotate, then move to the tip's shifted place.
    cairo_translate(context, Metrics::tip.x + b.x, Metrics::tip.y - b.y);
    // The sign is reversed because the state's angle counts y downwards and the context now has y
    // upwards.
    cairo_rotate(context, -s.rotation);
    // Movement narrows the image by at most 0.018, reached at an offset of 2.25. A full click then
    // brings the width to 1 - 0.018 - 0.03 = 0.952 and the height to 1.012.
    cairo_scale(context, 1 - std::min(0.008 * std::hypot(b.x, b.y), 0.018) - 0.03 * p, 1 + 0.012 * p);
    cairo_translate(context, -Metrics::tip.x, -Metrics::tip.y);
    // The image's rows run top to bottom.
    cairo_translate(context, 0, Metrics::viewSize);
    // Scales image pixels to the view's size, so an image of any resolution fits. The negative y
    // factor undoes the flip made in draw, without which the image would stand on its head.
    cairo_scale(context, Metrics::viewSize / cairo_image_surface_get_width(referenceImage_),
                -Metrics::viewSize / cairo_image_surface_get_height(referenceImage_));
    cairo_set_source_surface(context, referenceImage_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_BEST);
    cairo_set_operator(context, CAIRO_OPERATOR_OVER);
    cairo_paint(context);
    cairo_restore(context);
}

void SoftwareCursorGlyphRenderer::drawPointer(cairo_t* context, const SoftwareCursorGlyphRenderState& s) {
    Point b = s.cursorBodyOffset;
    double p = s.clickProgress;
    double mx = Metrics::viewSize / 2, my = Metrics::viewSize / 2;
    // The body offset moves box and pivot alike, so they keep their relative place; the click adds
    // up to 0.35 upwards to the box only.
    Point boxCenter{mx + 2.6 + b.x, my - 3.2 - b.y + 0.35 * p};
    Box box{boxCenter.x - pointerBoxSize / 2, boxCenter.y - pointerBoxSize / 2, pointerBoxSize, pointerBoxSize};
    // The outline's first point is the tip: (17, 39) on the grid.
    Point artworkTip = box.map(outlineRows[0][1], outlineRows[0][0]);
    // Rotation and squash of the state turn about this point, while the artwork's fixed rotation
    // below turns about artworkTip.
    Point pivot{Metrics::tip.x + b.x, Metrics::tip.y - b.y};

    cairo_save(context);
    cairo_translate(context, pivot.x, pivot.y);
    cairo_rotate(context, -s.rotation);
    // At full click the pointer is 0.96 as wide and 1.02 as high.
    cairo_scale(context, 1 - 0.04 * p, 1 + 0.02 * p);
    cairo_translate(context, -pivot.x, -pivot.y);
    // Being given last, this fixed rotation reaches the outline first, before the squash and the
    // state's rotation.
    cairo_translate(context, artworkTip.x, artworkTip.y);
    cairo_rotate(context, Metrics::pointerArtworkRotation);
    cairo_translate(context, -artworkTip.x, -artworkTip.y);

    // The shadow: the faint black fill's coverage, blurred, offset 0.35 points downwards and
    // painted beneath it.
    // Only the pointer's box in pixels, grown by the blur's reach, is blurred and painted.
    cairo_matrix_t toPixels;
    // Taken once all transforms are set, so that the mask context can reproduce exactly the same
    // placement.
    cairo_get_matrix(context, &toPixels);
    cairo_surface_t* target = cairo_get_target(context);
    // Cairo reports 0 for surfaces that are not images; the scale then falls back to 1 and the
    // empty box below skips the shadow.
    int targetWidth = cairo_image_surface_get_width(target), targetHeight = cairo_image_surface_get_height(target);
    double pixelsPerPoint = targetWidth > 0 ? targetWidth / Metrics::viewSize : 1;
    double blurRadius = 3.2 + 1.4 * p;
    addPointerPath(context, box);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_save(context);
    cairo_identity_matrix(context);
    cairo_fill_extents(context, &x1, &y1, &x2, &y2);  // in pixels, as the path was added
    cairo_restore(context);
    // Drops the path that was added only for measuring; it would otherwise stay current.
    cairo_new_path(context);
    // Leaves room for the blur to spread. At one pixel per point and no click the margin is 2 *
    // 3.2 + 2 = 8.4 pixels, while the three passes of radius 2 reach 6.
    double margin = 2 * blurRadius * pixelsPerPoint + 2;
    // Clamping to the target keeps the mask no larger than what can be seen; a pointer wholly
    // outside leaves an empty box and no shadow.
    int left = static_cast<int>(std::floor(std::max(x1 - margin, 0.0)));
    int top = static_cast<int>(std::floor(std::max(y1 - margin, 0.0)));
    int right = static_cast<int>(std::ceil(std::min(x2 + margin, static_cast<double>(targetWidth))));
    int bottom = static_cast<int>(std::ceil(std::min(y2 + margin, static_cast<double>(targetHeight))));
    if (right > left && bottom > top) {
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top);
        cairo_t* maskContext = cairo_create(mask);
        // The shift comes before the copied matrix, so it acts on finished pixel positions and
        // moves the box's corner to the mask's origin.
        cairo_translate(maskContext, -left, -top);
        cairo_transform(maskContext, &toPixels);
        addPointerPath(maskContext, box);
        cairo_set_source_rgba(maskContext, 0, 0, 0, 0.05);
        cairo_fill(maskContext);
        cairo_destroy(maskContext);
        // The blur works on raw pixels, so sigma, half the blur radius, is converted from points
        // first.
        blurMask(mask, blurRadius / 2 * pixelsPerPoint);
        cairo_save(context);
        // The mask is already in pixels; painting it under the pointer's transform would rotate
        // and scale it a second time.
        cairo_identity_matrix(context);
        cairo_set_source_rgba(context, 0, 0, 0, 0.11);
        // Pixel rows count downwards here, so adding to top moves the shadow down. The alphas of
        // mask and source multiply, 0.05 * 0.11, which leaves a very faint shadow.
        cairo_mask_surface(context, mask, left, top + 0.35 * pixelsPerPoint);
        cairo_restore(context);
        cairo_surface_destroy(mask);
    }

    // The fill uses up the current path, so the outline is added again for each layer.
    addPointerPath(context, box);
    cairo_set_source_rgba(context, 0, 0, 0, 0.05);
    cairo_fill(context);

    addPointerPath(context, box);
    cairo_set_source_rgba(context, 0.38, 0.36, 0.35, 0.98);
    // Keeps the path so that the stroke follows the very same outline. The stroke comes second and
    // covers the fill's edge, half of its 1.55 width lying inside the shape.
    cairo_fill_preserve(context);
    cairo_set_source_rgba(context, 0.9, 0.9, 0.9, 0.92);
    cairo_set_line_width(context, 1.55);
    cairo_set_line_join(context, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(context);
    cairo_restore(context);
}

}  // namespace tactory::cursor
