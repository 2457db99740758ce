#include "PanelDrawing.h"

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <cmath>

#include "IconFile.h"

namespace corvane {
namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Gives a new reference, or null when the theme lacks the icon or loading fails.
GdkPixbuf* themeIcon(GIcon* icon, int size) {
    GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, size,
                                                       GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info) return nullptr;
    GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, nullptr);
    g_object_unref(info);
    return pixbuf;
}

// Scales components from 0–1 to two hex digits each: black at alpha 0.5 rounds 127.5 up to 128 and
// gives "#00000080".
std::string rgbaText(const Colour& colour) {
    char text[64];
    g_snprintf(text, sizeof text, "#%02x%02x%02x%02x", int(std::lround(colour.red * 255)),
               int(std::lround(colour.green * 255)), int(std::lround(colour.blue * 255)),
               int(std::lround(colour.alpha * 255)));
    return text;
}

}  // namespace

void setSource(cairo_t* cairo, const Colour& colour) {
    cairo_set_source_rgba(cairo, colour.red, colour.green, colour.blue, colour.alpha);
}

void roundedRectangle(cairo_t* cairo, double x, double y, double width, double height, double radius) {
    // A radius above half the shorter side would make the corner arcs overlap: 30 on a 40 by 20
    // shape becomes 10.
    radius = std::min({radius, width / 2, height / 2});
    // Without a new sub-path cairo would draw a line from the current point to the first arc. The
    // straight edges come from cairo_arc itself, which joins each arc to the one before.
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cairo, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cairo, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cairo, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cairo);
}

GdkPixbuf* loadAppIcon(const std::optional<std::string>& iconPath, const std::string& appPath, int size) {
    if (iconPath) {
        if (GdkPixbuf* pixbuf = loadIconFile(*iconPath, size)) {
            return pixbuf;
        }
    }
    if (endsWith(appPath, ".desktop")) {
        if (GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(appPath.c_str())) {
            GdkPixbuf* pixbuf = nullptr;
            if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(info))) pixbuf = themeIcon(icon, size);
            g_object_unref(info);
            if (pixbuf) return pixbuf;
        }
    }
    GIcon* generic = g_themed_icon_new("application-x-executable");
    GdkPixbuf* pixbuf = themeIcon(generic, size);
    g_object_unref(generic);
    if (pixbuf) return pixbuf;
    // A theme without even the generic icon: a plain grey square.
    pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(pixbuf, 0x9a9a9aff);
    return pixbuf;
}

void drawIcon(cairo_t* cairo, GdkPixbuf* pixbuf, double x, double y, double size, double cornerRadius) {
    double width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    if (width <= 0 || height <= 0) return;
    // The smaller ratio fits the whole image: 256 by 128 into 64 gives 0.25, so 64 by 32, centred
    // with 16 free above and below.
    double scale = std::min(size / width, size / height);
    // Keeps the clip and the transform from leaking into the caller's later drawing.
    cairo_save(cairo);
    roundedRectangle(cairo, x, y, size, size, cornerRadius);
    cairo_clip(cairo);
    cairo_translate(cairo, x + (size - width * scale) / 2, y + (size - height * scale) / 2);
    cairo_scale(cairo, scale, scale);
    gdk_cairo_set_source_pixbuf(cairo, pixbuf, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_GOOD);
    cairo_paint(cairo);
    cairo_restore(cairo);
}

GtkWidget* makeLabel(const std::string& text, const std::string& font, const Colour& colour) {
    GtkWidget* label = gtk_label_new(nullptr);
    // The text becomes part of Pango markup, where a bare "&" or "<" would make parsing fail.
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    std::string markup = "<span font_desc=\"" + font + "\" foreground=\"" + rgbaText(colour) + "\">" + escaped + "</span>";
    g_free(escaped);
    gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
    return label;
}

GtkWidget* makeSymbol(const char* iconName, int size, const Colour& colour) {
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(gtk_icon_theme_get_default(), iconName, size,
                                                   GTK_ICON_LOOKUP_FORCE_SIZE);
    GdkPixbuf* pixbuf = nullptr;
    if (info) {
        GdkRGBA tint = {colour.red, colour.green, colour.blue, colour.alpha};
        pixbuf = gtk_icon_info_load_symbolic(info, &tint, nullptr, nullptr, nullptr, nullptr, nullptr);
        g_object_unref(info);
    }
    GtkWidget* image = pixbuf ? gtk_image_new_from_pixbuf(pixbuf) : gtk_image_new();
    // The image holds its own reference to the pixbuf.
    if (pixbuf) g_object_unref(pixbuf);
    // Set for a blank image too, so a missing icon still takes up its place in the layout.
    gtk_widget_set_size_request(image, size, size);
    return image;
}

}  // namespace corvane
