#include "WrappedText.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace corvane {
namespace {

// The onboarding window's subtitle: two paragraphs, each of which wraps to two lines in the
// window's 448 pixels with a wide font.
const char* const subtitle =
    "Corvane Computer Use needs these permissions to use apps on your Mac.\n"
    "These permissions are only used when you ask Corvane to perform tasks.";

struct Shown {
    int lines;
    bool ellipsized;
};

Shown shown(const std::string& text, const std::string& font, int width, int maxLines) {
#if defined(__SANITIZE_ADDRESS__)
    // Fontconfig keeps its configuration and font sets for the life of the process.
    __lsan::ScopedDisabler fontconfigKeepsItsConfiguration;
    FcInit();
#endif
    PangoFontMap* fonts = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(fonts);
    PangoLayout* layout = wrappedTextLayout(context, text, font, width, maxLines);
    Shown result{pango_layout_get_line_count(layout), bool(pango_layout_is_ellipsized(layout))};
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(fonts);
    return result;
}

TEST(WrappedText, TheLineLimitCountsTheLinesOfAllParagraphs) {
    struct Case {
        const char* text;
        const char* font;
        int width;
        int maxLines;
        int lines;
        bool ellipsized;
    };
    const Case cases[] = {
        // Four lines' worth in a wide font: three shown, the third ending in an ellipsis.
        {subtitle, "DejaVu Sans 13px", 448, 3, 3, true},
        // Narrower still: the limit holds whatever the wrapping.
        {subtitle, "DejaVu Sans 13px", 300, 3, 3, true},
        // Within the limit: all of it, nothing cut.
        {subtitle, "DejaVu Sans 13px", 2000, 3, 2, false},
        {"One line.", "DejaVu Sans 13px", 448, 3, 1, false},
        // A limit below one line still shows one.
        {subtitle, "DejaVu Sans 13px", 448, 0, 1, true},
    };
    for (const Case& c : cases) {
        Shown result = shown(c.text, c.font, c.width, c.maxLines);
        EXPECT_EQ(result.lines, c.lines) << c.width << " wide, at most " << c.maxLines;
        EXPECT_EQ(result.ellipsized, c.ellipsized) << c.width << " wide, at most " << c.maxLines;
    }
}

}  // namespace
}  // namespace corvane
