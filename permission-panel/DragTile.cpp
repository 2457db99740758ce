/*
 * Makes a drawing area that paints itself as a tile and acts as a drag source. The tile's data
 * hangs on the widget under a key, where each signal handler looks it up, and it is freed together
 * with the widget. A left press starts the drag by hand; GTK then asks for the drag image, which
 * reuses the normal drawing code, and for the data when the target wants it.
 */
#include "DragTile.h"

#include <algorithm>

#include "PanelDrawing.h"

namespace corvane {
namespace {

struct DragTile {
    std::string appPath;
    std::string title;
    GdkPixbuf* icon = nullptr;
    ~DragTile() {
        // The icon may be null, and g_object_unref does not accept null.
        if (icon) g_object_unref(icon);
    }
};

DragTile* tileOf(GtkWidget* widget) { return static_cast<DragTile*>(g_object_get_data(G_OBJECT(widget), "corvane-tile")); }

void drawTile(GtkWidget* widget, cairo_t* cairo, const DragTile& tile) {
    double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    // The half-pixel inset centres the 1-wide outline on pixel middles, so it comes out sharp and
    // is not cut off at the widget's edge.
    roundedRectangle(cairo, 0.5, 0.5, width - 1, height - 1, 12);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_fill_preserve(cairo);
    cairo_set_source_rgb(cairo, 0.86, 0.86, 0.86);
    cairo_set_line_width(cairo, 1);
    cairo_stroke(cairo);
    // Laid out from the bottom edge: the icon 8 above it, the title's box 12 above it.
    drawIcon(cairo, tile.icon, 12, height - 8 - 28, 28, 0);
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, tile.title.c_str());
    PangoFontDescription* font = pango_font_description_from_string("Sans Semi-Bold 15px");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // The text starts at 52 and keeps 12 free on the right: a tile 300 wide leaves 236. The floor
    // of 0 matters because Pango takes a negative width as no limit, which would switch off the
    // ellipsis.
    pango_layout_set_width(layout, std::max(0, int(width - 52 - 12)) * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    cairo_set_source_rgb(cairo, 0.26, 0.26, 0.26);
    cairo_move_to(cairo, 52, height - 12 - textHeight);
    pango_cairo_show_layout(cairo, layout);
    g_object_unref(layout);
}

gboolean onDraw(GtkWidget* widget, cairo_t* cairo, gpointer) {
    drawTile(widget, cairo, *tileOf(widget));
    return TRUE;
}

// The drag image: the tile drawn into an image surface of its size, at least 1 × 1.
void onDragBegin(GtkWidget* widget, GdkDragContext* context, gpointer) {
    int width = std::max(1, gtk_widget_get_allocated_width(widget));
    int height = std::max(1, gtk_widget_get_allocated_height(widget));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cairo = cairo_create(surface);
    drawTile(widget, cairo, *tileOf(widget));
    cairo_destroy(cairo);
    gtk_drag_set_icon_surface(context, surface);
    cairo_surface_destroy(surface);
}

void onDragDataGet(GtkWidget* widget, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    gchar* uri = g_filename_to_uri(tileOf(widget)->appPath.c_str(), nullptr, nullptr);
    // A path that cannot become a URI leaves the selection unset, so the target receives no data.
    if (!uri) return;
    gchar* uris[] = {uri, nullptr};
    gtk_selection_data_set_uris(data, uris);
    // GTK has made its own copy of the list by now.
    g_free(uri);
}

gboolean onPress(GtkWidget* widget, GdkEventButton* event, gpointer) {
    // A double click also sends GDK_2BUTTON_PRESS, which must not start a second drag.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, reinterpret_cast<GdkEvent*>(event),
                                    int(event->x), int(event->y));
    gtk_target_list_unref(targets);
    return TRUE;
}

}  // namespace

GtkWidget* makeDragTile(const std::string& appPath, const std::string& title, const std::optional<std::string>& iconPath) {
    GtkWidget* area = gtk_drawing_area_new();
    // The drag carries an absolute file URI, whatever path the host gave.
    gchar* absolute = g_canonicalize_filename(appPath.c_str(), nullptr);
    // The struct copies the path into a std::string, so the buffer can be freed next. The icon is
    // requested at 56, twice the 28 it is drawn at.
    auto* tile = new DragTile{absolute, title, loadAppIcon(iconPath, appPath, 56)};
    g_free(absolute);
    g_object_set_data_full(G_OBJECT(area), "corvane-tile", tile, [](gpointer data) { delete static_cast<DragTile*>(data); });
    // A drawing area gets no button events unless it asks for them; without this mask the drag
    // could not start.
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK);
    gtk_widget_set_size_request(area, -1, dragTileHeight);
    g_signal_connect(area, "draw", G_CALLBACK(onDraw), nullptr);
    g_signal_connect(area, "button-press-event", G_CALLBACK(onPress), nullptr);
    g_signal_connect(area, "drag-begin", G_CALLBACK(onDragBegin), nullptr);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(onDragDataGet), nullptr);
    return area;
}

}  // namespace corvane
