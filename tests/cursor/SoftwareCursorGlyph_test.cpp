/*
 * Draws the cursor glyph into memory through cairo and inspects the pixels. The tests find the
 * pointer's tip at several rotations, compare whole frames with stored images, and check the fog's
 * strength and its absence. They also cover a reference image that takes the place of the drawing
 * and states with non-finite numbers. The render helper supplies the frame for each of these pixel
 * checks.
 */
#include "SoftwareCursorGlyph.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace tactory::cursor {
namespace {

// One frame of the 126-point view at `scale` pixels a point.
struct Frame {
    int size;
    std::vector<uint32_t> pixels;
    // ARGB32 pixels are 32-bit values in native byte order with alpha in the top eight bits, so
    // the shift works on either endianness.
    uint8_t alpha(int x, int y) const { return static_cast<uint8_t>(pixels[static_cast<size_t>(y * size + x)] >> 24); }
};

Frame render(SoftwareCursorGlyphRenderer& renderer, const SoftwareCursorGlyphRenderState& state, bool fog,
             double scale = 1) {
    Frame frame{static_cast<int>(126 * scale), {}};
    // Cairo draws over what is already there, so the buffer starts fully transparent.
    frame.pixels.assign(static_cast<size_t>(frame.size * frame.size), 0);
    // The surface borrows the pixel buffer, which must not be resized until the surface is
    // destroyed. Four bytes a pixel meet cairo's stride alignment, so rows carry no padding.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(frame.pixels.data()),
                                                                   CAIRO_FORMAT_ARGB32, frame.size, frame.size,
                                                                   frame.size * 4);
    cairo_t* context = cairo_create(surface);
    // The renderer keeps working in the 126-point view; only the context knows the pixel scale.
    cairo_scale(context, scale, scale);
    renderer.draw(context, state, {fog});
    cairo_destroy(context);
    // Drawing may still be pending in cairo; the flush completes it before the pixels are read
    // directly.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return frame;
}

// The tip of the pointer in top-left view points: the pointer's opaque pixels (fill and outline)
// that reach furthest out of its tip corner, along the corner's outward bisector (15.5° clockwise
// of the pointer's heading; the heading itself runs nearly along the short top edge).
Point drawnTip(const Frame& frame, double rotation, double scale) {
    // The 0.27 radians are the 15.5° between the pointer's heading and the bisector.
    double heading = SoftwareCursorGlyphMetrics::targetNeutralHeading - 0.27 + rotation;
    Point direction{std::cos(heading), std::sin(heading)};
    double best = -1e9;
    Point tip{};
    for (int y = 0; y < frame.size; ++y) {
        for (int x = 0; x < frame.size; ++x) {
            // Half coverage is the limit, which leaves out the faint outer pixels of the
            // antialiased edge.
            if (frame.alpha(x, y) < 128) continue;
            // Measures from pixel centres: at scale 4, column 241 lies at 241.5 / 4 = 60.375
            // points.
            Point centre{(x + 0.5) / scale, (y + 0.5) / scale};
            // The dot product with the unit direction tells how far the pixel reaches along the
            // bisector; the largest one is the tip.
            double reach = centre.x * direction.x + centre.y * direction.y;
            if (reach > best) best = reach, tip = centre;
        }
    }
    return tip;
}

TEST(SoftwareCursorGlyph, TipStaysOnTheActionPointAtEveryRotation) {
    SoftwareCursorGlyphRenderer renderer;
    // The tip in top-left view points: 60.35 from the left, 70.3 from the bottom.
    Point expected{60.35, 126 - 70.3};
    for (double rotation : {0.0, 0.09, -0.09, 0.8, -1.6, 2.5, std::numbers::pi}) {
        // At 4 pixels a point, a pixel is 0.25 points wide, fine enough for the tolerance of 1
        // point.
        Frame frame = render(renderer, {rotation, {}, {}, 0.12, 1, 0}, false, 4);
        Point tip = drawnTip(frame, rotation, 4);
        // The opaque edge of the 1.55-point outline lies up to 0.78 points beyond the outline's tip.
        EXPECT_NEAR(std::hypot(tip.x - expected.x, tip.y - expected.y), 0, 1.0) << "rotation " << rotation << ": tip at "
                                                                               << tip.x << ", " << tip.y;
    }
}

std::string goldenPath(const std::string& name) { return std::string(TACTORY_TESTS_DIR) + "/cursor/golden/" + name; }

// Compares with the stored image; TACTORY_UPDATE_GOLDEN=1 writes it instead.
void expectMatchesGolden(const Frame& frame, const std::string& name) {
    // Cairo asks for a mutable pointer, but the surface is only read when the PNG is written, so
    // casting away const changes nothing in the frame.
    cairo_surface_t* actual = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(frame.pixels.data())), CAIRO_FORMAT_ARGB32, frame.size,
        frame.size, frame.size * 4);
    std::string path = goldenPath(name);
    // An update does not skip the comparison: the image just written is read back and checked
    // below.
    if (const char* update = std::getenv("TACTORY_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_EQ(cairo_surface_write_to_png(actual, path.c_str()), CAIRO_STATUS_SUCCESS);
    }
    cairo_surface_destroy(actual);
    cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
    // Cairo reports an unreadable file through the surface's status, not a null pointer. The
    // assertion leaves this helper only, so the caller goes on to the next image.
    ASSERT_EQ(cairo_surface_status(golden), CAIRO_STATUS_SUCCESS) << path;
    ASSERT_EQ(cairo_image_surface_get_width(golden), frame.size);
    const auto* expected = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(golden));
    // The stride comes in bytes and may include padding, so it is turned into pixels and used in
    // place of the width.
    int stride = cairo_image_surface_get_stride(golden) / 4;
    int differing = 0, worst = 0;
    for (int y = 0; y < frame.size; ++y) {
        for (int x = 0; x < frame.size; ++x) {
            uint32_t a = frame.pixels[static_cast<size_t>(y * frame.size + x)], b = expected[y * stride + x];
            int most = 0;
            // Takes the four channels apart, since a difference of the packed values would let the
            // high channels swamp the low ones. The largest one stands for the pixel.
            for (int shift = 0; shift < 32; shift += 8) {
                most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
            }
            worst = std::max(worst, most);
            if (most > 4) ++differing;
        }
    }
    cairo_surface_destroy(golden);
    // Antialiasing may differ by a level or two between cairo versions; the drawing may not.
    EXPECT_LE(differing, frame.size * frame.size / 200) << name << ": worst channel difference " << worst;
}

TEST(SoftwareCursorGlyph, MatchesGoldenImages) {
    SoftwareCursorGlyphRenderer renderer;
    struct Case {
        const char* name;
        SoftwareCursorGlyphRenderState state;
        bool fog;
    } cases[] = {
        {"resting.png", {0, {}, {}, 0.12, 1, 0}, true},
        {"turned-0.6.png", {0.6, {-1.2, 0.8}, {-3, 2}, 0.2, 1.1, 0}, true},
        {"turned--1.2.png", {-1.2, {0.5, -2}, {2, -6}, 0.3, 1.2, 0}, true},
        {"pulse.png", {0.05, {}, {}, 0.12, 1, 1}, true},
        {"shaped.png", {0.3, {}, {}, 0.12, 1, 0}, false},
    };
    for (const auto& c : cases) expectMatchesGolden(render(renderer, c.state, c.fog, 2), c.name);
}

TEST(SoftwareCursorGlyph, FogStrengthFollowsOpacityWithinLimits) {
    struct Case {
        double fogOpacity, g;
    } cases[] = {{0.12, 1}, {0.01, 0.28}, {0.5, 2.2}, {0.24, 2}};
    // The factor is the opacity divided by 0.12, held between 0.28 and 2.2: 0.24 gives 2, 0.01
    // would give 0.083 and is raised, 0.5 would give 4.17 and is lowered.
    for (const auto& c : cases) {
        auto fog = fogGradients(0, c.fogOpacity, 1);
        EXPECT_NEAR(fog.outer[0].alpha, 0.4 * c.g, 1e-12) << c.fogOpacity;
        EXPECT_NEAR(fog.core[1].alpha, 0.008 * c.g, 1e-12) << c.fogOpacity;
    }
    // A full first argument widens the outer fog by 1.2 points, while the third argument
    // multiplies the core radius: 0.3 * 33 * 1.2 = 11.88.
    EXPECT_NEAR(fogGradients(1, 0.12, 1).outerRadius - fogGradients(0, 0.12, 1).outerRadius, 1.2, 1e-12);
    EXPECT_NEAR(fogGradients(0, 0.12, 1.2).coreRadius, 0.3 * 33 * 1.2, 1e-12);
}

TEST(SoftwareCursorGlyph, FogIsLeftOutForAShapedWindow) {
    SoftwareCursorGlyphRenderer renderer;
    SoftwareCursorGlyphRenderState state{0, {}, {}, 0.12, 1, 0};
    // One renderer draws both frames, so the fog of the first must not carry over into the second.
    Frame withFog = render(renderer, state, true), shaped = render(renderer, state, false);
    // 25 points left of the centre: inside the fog, away from the pointer.
    EXPECT_GT(withFog.alpha(38, 63), 20);
    EXPECT_EQ(shaped.alpha(38, 63), 0);
}

TEST(SoftwareCursorGlyph, ReferenceImageReplacesTheDrawnPointer) {
    // The process id keeps test runs side by side from sharing the file.
    std::string path = (std::filesystem::temp_directory_path() / ("cursor-reference-" + std::to_string(::getpid()) + ".png")).string();
    // The image holds 2 pixels for each of the 126 points, so the 20-pixel square below covers 10
    // points and the probe at (5, 5) falls well inside it.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 252, 252);
    cairo_t* context = cairo_create(image);
    cairo_set_source_rgba(context, 1, 0, 0, 1);
    cairo_rectangle(context, 0, 0, 20, 20);  // the top-left corner of the view
    cairo_fill(context);
    cairo_destroy(context);
    ASSERT_EQ(cairo_surface_write_to_png(image, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(image);

    SoftwareCursorGlyphRenderer renderer(path);
    Frame frame = render(renderer, {0, {}, {}, 0.12, 1, 0}, true);
    EXPECT_TRUE(renderer.usesReferenceImage());
    EXPECT_EQ(frame.alpha(5, 5), 255);
    EXPECT_EQ(frame.alpha(38, 63), 0);  // no fog
    EXPECT_EQ(frame.alpha(61, 57), 0);  // no pointer at the tip
    std::filesystem::remove(path);

    SoftwareCursorGlyphRenderer missing("/nonexistent/cursor.png");
    // A file that cannot be loaded brings back the drawn glyph, which the fog at the probe point
    // confirms.
    EXPECT_FALSE(missing.usesReferenceImage());
    EXPECT_GT(render(missing, {0, {}, {}, 0.12, 1, 0}, true).alpha(38, 63), 20);
}

TEST(SoftwareCursorGlyph, StatesFromOutsideNeverBreakTheDrawing) {
    SoftwareCursorGlyphRenderer renderer;
    double nan = std::nan(""), inf = INFINITY;
    // Every number in this state is NaN or infinite. The draw has to return all the same, and the
    // same renderer must then take an ordinary state.
    Frame frame = render(renderer, {nan, {inf, nan}, {nan, -inf}, inf, nan, nan}, true);
    Frame resting = render(renderer, {0, {}, {}, 0, 0, 0}, true);
    EXPECT_EQ(frame.pixels.size(), resting.pixels.size());
}

}  // namespace
}  // namespace tactory::cursor
