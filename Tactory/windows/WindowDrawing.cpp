#include "WindowDrawing.h"

#include <algorithm>
#include <cmath>

namespace tactory::windows {

void setSource(cairo_t* cairo, const Colour& colour) {
    cairo_set_source_rgba(cairo, colour.red, colour.green, colour.blue, colour.alpha);
}

void roundedRectangle(cairo_t* cairo, double x, double y, double width, double height, double radius) {
    // Keeps the corner arcs from overlapping and the radius from going negative: a 100 by 20 shape
    // asked for radius 30 gets 10.
    radius = std::max(0.0, std::min({radius, width / 2, height / 2}));
    // A new sub-path stops cairo from joining the first arc to the point where earlier drawing
    // ended. The function only adds to the path; the caller fills or strokes it.
    cairo_new_sub_path(cairo);
    // With y growing downwards, rising angles run clockwise, from the top right corner round to
    // the top left. cairo_arc joins each arc to the last with a straight line, which makes the
    // sides.
    cairo_arc(cairo, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cairo, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cairo, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cairo, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cairo);
}

void cutRoundedShape(GtkWidget* window, int width, int height, double radius) {
    // One bit per pixel, all clear at first, so a pixel is either in the window or out of it and
    // the cut edge has no soft steps.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
    cairo_t* cairo = cairo_create(mask);
    roundedRectangle(cairo, 0, 0, width, height, radius);
    cairo_fill(cairo);
    cairo_destroy(cairo);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    gtk_widget_shape_combine_region(window, region);
    cairo_region_destroy(region);
    cairo_surface_destroy(mask);
}

namespace {

std::string hexColour(const Colour& colour) {
    char text[16];
    // Channels must lie within 0 to 1 to give two digits each. systemBlue becomes #007affff, as
    // 0.478 * 255 = 121.89 rounds to 122, or 7a.
    g_snprintf(text, sizeof text, "#%02x%02x%02x%02x", int(std::lround(colour.red * 255)),
               int(std::lround(colour.green * 255)), int(std::lround(colour.blue * 255)),
               int(std::lround(colour.alpha * 255)));
    return text;
}

}  // namespace

GtkWidget* makeLabel(const std::string& text, const std::string& font, const Colour& colour) {
    GtkWidget* label = gtk_label_new(nullptr);
    // Without escaping, an ampersand or angle bracket in the text would be read as markup. The
    // font is inserted as it is, so it must hold no double quote.
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    std::string markup = "<span font_desc=\"" + font + "\" foreground=\"" + hexColour(colour) + "\">" + escaped + "</span>";
    g_free(escaped);
    gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
    return label;
}

namespace {

// The caller owns the returned layout and must unref it.
PangoLayout* layoutFor(GtkWidget* widget, const std::string& text, const std::string& font) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
    PangoFontDescription* description = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    return layout;
}

}  // namespace

std::pair<int, int> textSize(GtkWidget* widget, const std::string& text, const std::string& font) {
    PangoLayout* layout = layoutFor(widget, text, font);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return {width, height};
}

void drawText(GtkWidget* widget, cairo_t* cairo, const std::string& text, const std::string& font,
              const Colour& colour, double x, double y) {
    PangoLayout* layout = layoutFor(widget, text, font);
    setSource(cairo, colour);
    cairo_move_to(cairo, x, y);
    pango_cairo_show_layout(cairo, layout);
    g_object_unref(layout);
}

void drawSymbol(cairo_t* cairo, const char* iconName, int size, const Colour& colour, double centreX, double centreY) {
    // Forcing the size scales an icon the theme has only in other sizes, rather than returning the
    // nearest one.
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(gtk_icon_theme_get_default(), iconName, size, GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info) return;
    GdkRGBA tint = {colour.red, colour.green, colour.blue, colour.alpha};
    GdkPixbuf* pixbuf = gtk_icon_info_load_symbolic(info, &tint, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_object_unref(info);
    if (!pixbuf) return;
    // Centres by the size of the loaded image, not by the size asked for: an image 16 wide centred
    // at 20 starts at 12.
    gdk_cairo_set_source_pixbuf(cairo, pixbuf, centreX - gdk_pixbuf_get_width(pixbuf) / 2.0,
                                centreY - gdk_pixbuf_get_height(pixbuf) / 2.0);
    cairo_paint(cairo);
    g_object_unref(pixbuf);
}

namespace {

GdkPixbuf* appIconImage = nullptr;  // the bundle's icon image, once loaded; main thread only

void drawDrawnAppIcon(cairo_t* cairo, double x, double y, double size);

}  // namespace

bool useAppIconImage(const std::string& path) {
    GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!image) return false;
    if (appIconImage) g_object_unref(appIconImage);
    appIconImage = image;
    return true;
}

void drawAppIcon(cairo_t* cairo, double x, double y, double size) {
    if (!appIconImage) return drawDrawnAppIcon(cairo, x, y, size);
    int width = gdk_pixbuf_get_width(appIconImage), height = gdk_pixbuf_get_height(appIconImage);
    if (width <= 0 || height <= 0) return;
    cairo_save(cairo);
    // Scaled to the square, as the icon's size is set to size × size.
    cairo_translate(cairo, x, y);
    cairo_scale(cairo, size / width, size / height);
    gdk_cairo_set_source_pixbuf(cairo, appIconImage, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_GOOD);
    // Its edge pixels reach the square's edges, without blending into what lies outside the image.
    cairo_pattern_set_extend(cairo_get_source(cairo), CAIRO_EXTEND_PAD);
    cairo_rectangle(cairo, 0, 0, width, height);
    cairo_fill(cairo);
    cairo_restore(cairo);
}

GdkPixbuf* appIconPixbuf(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cairo = cairo_create(surface);
    drawAppIcon(cairo, 0, 0, size);
    cairo_destroy(cairo);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pixbuf;
}

namespace {

void drawDrawnAppIcon(cairo_t* cairo, double x, double y, double size) {
    double inset = size * 23 / 256;
    double rx = x + inset, ry = y + inset, rw = size - 2 * inset, rh = size - 2 * inset;
    cairo_save(cairo);
    // The rounded square: radii 0.22 of its sides, a gradient at 20° from blue to pink.
    double radius = 0.22 * rw;
    roundedRectangle(cairo, rx, ry, rw, rh, radius);
    double angle = 20 * M_PI / 180, cx = rx + rw / 2, cy = ry + rh / 2, reach = rw / 2;
    cairo_pattern_t* gradient = cairo_pattern_create_linear(cx - std::cos(angle) * reach, cy + std::sin(angle) * reach,
                                                            cx + std::cos(angle) * reach, cy - std::sin(angle) * reach);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.12, 0.67, 0.99);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.94, 0.74, 0.93);
    cairo_set_source(cairo, gradient);
    cairo_fill(cairo);
    cairo_pattern_destroy(gradient);

    // Shape points are (X, Y) with x = X / 256 across and y = Y up from the bottom.
    auto point = [&](double px, double py) { return std::pair{rx + rw * px / 256, ry + rh * (1 - py)}; };
    auto polygon = [&](std::initializer_list<std::pair<double, double>> points) {
        bool first = true;
        for (auto [px, py] : points) {
            auto [sx, sy] = point(px, py);
            if (first) cairo_move_to(cairo, sx, sy);
            else cairo_line_to(cairo, sx, sy);
            first = false;
        }
        cairo_close_path(cairo);
    };
    auto [t0x, t0y] = point(74, 0.390625);
    auto [c1x, c1y] = point(78, 0.5625);
    auto [c2x, c2y] = point(136, 0.71875);
    auto [t1x, t1y] = point(182, 0.65625);
    cairo_move_to(cairo, t0x, t0y);
    cairo_curve_to(cairo, c1x, c1y, c2x, c2y, t1x, t1y);
    cairo_set_line_width(cairo, rw * 12 / 256);
    cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgba(cairo, 1, 1, 1, 0.72);
    cairo_stroke(cairo);

    polygon({{129, 0.6015625}, {129, 0.29296875}, {149, 0.3671875}, {161, 0.24609375}, {176, 0.2734375},
             {164, 0.38671875}, {192, 0.40625}});
    cairo_set_source_rgba(cairo, 1, 1, 1, 0.14);
    cairo_fill(cairo);

    polygon({{126, 0.6171875}, {126, 0.30859375}, {146, 0.3828125}, {158, 0.26171875}, {173, 0.2890625},
             {161, 0.40234375}, {189, 0.421875}});
    cairo_set_source_rgba(cairo, 1, 1, 1, 0.94);
    cairo_fill_preserve(cairo);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_set_line_width(cairo, rw * 6 / 256);
    cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cairo);
    cairo_restore(cairo);
}

}  // namespace

}  // namespace tactory::windows
