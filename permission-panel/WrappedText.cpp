#include "WrappedText.h"

#include <algorithm>

namespace corvane {

PangoLayout* wrappedTextLayout(PangoContext* context, const std::string& text, const std::string& font, int width,
                               int maxLines) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoFontDescription* description = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_width(layout, std::max(1, width) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    PangoRectangle line{};
    pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &line);
    // A positive height bounds the whole layout (a negative one would count lines per paragraph).
    pango_layout_set_height(layout, std::max(1, line.height * std::max(1, maxLines)));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    return layout;
}

}  // namespace corvane
