#pragma once

// A centred text wrapped to a width and cut with an ellipsis after a number of lines in all. A
// GTK label's line limit counts each paragraph on its own, so a text of two paragraphs could take
// twice the lines it is allowed.

#include <pango/pango.h>

#include <string>

namespace corvane {

// The layout of `text` in `font` (a Pango description such as "Sans 13px"), `width` pixels wide,
// at most `maxLines` lines, the last one that fits ending in an ellipsis when text is left over.
PangoLayout* wrappedTextLayout(PangoContext* context, const std::string& text, const std::string& font, int width,
                               int maxLines);

}  // namespace corvane
