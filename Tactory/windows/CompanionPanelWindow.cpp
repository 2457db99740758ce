/*
 * Shows a small borderless panel whose surface, tile and arrow are painted with cairo, its
 * children placed at fixed coordinates. A press on the tile starts a drag, drag-begin paints the
 * tile again as the drag's icon, and drag-data-get supplies the bundle's file URI to the drop
 * target. The signal handlers receive pointers to the object's own members, so the object can be
 * neither copied nor moved and destroys its widgets before those members go. The window is built
 * hidden; it appears with orderAbove and moves with setFrame.
 */
#include "CompanionPanelWindow.h"

#include <cmath>

#include "WindowDrawing.h"

namespace tactory::windows {
namespace {

constexpr int panelWidth = int(companionPanelSize.width), panelHeight = int(companionPanelSize.height);
// The tile leaves 64 units free on its left, beside the back button, and 21 on its right.
constexpr int tileX = 64, tileY = 47, tileWidth = panelWidth - 64 - 21, tileHeight = 43;

// Paints the panel behind its children, in the window's own coordinates.
gboolean drawPanel(GtkWidget* widget, cairo_t* cairo, gpointer) {
    double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    cairo_save(cairo);
    // SOURCE replaces the pixels, alpha included, which makes the corners outside the rounded
    // shape transparent. The default operator would blend a fully transparent colour and change
    // nothing. The restore below brings that default back for the layers.
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cairo, 0, 0, 0, 0);
    cairo_paint(cairo);
    cairo_restore(cairo);
    // The popover surface, the window background over it at 0.8, a faint separator rim.
    roundedRectangle(cairo, 0.25, 0.25, width - 0.5, height - 0.5, 20);
    setSource(cairo, white(0.965));
    cairo_fill_preserve(cairo);
    // The path is preserved through both fills so that the same outline can also be stroked.
    // Blending 0.925 at 0.8 over 0.965 gives about 0.933.
    setSource(cairo, white(0.925, 0.8));
    cairo_fill_preserve(cairo);
    cairo_set_source_rgba(cairo, 0, 0, 0, 0.1 * 0.18);
    cairo_set_line_width(cairo, 0.5);
    cairo_stroke(cairo);
    // The back button's container.
    cairo_arc(cairo, 18 + 16, 52 + 16, 16, 0, 2 * M_PI);
    // The disc, centred at (34, 68) with radius 16, lies exactly under the 32 by 32 button placed
    // at (18, 52), so the two positions must change together.
    setSource(cairo, white(1, 0.95));
    cairo_fill(cairo);
    // The arrow pointing at the permission list.
    setSource(cairo, systemBlue);
    cairo_set_line_width(cairo, 3.2);
    cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
    // Coordinates are offsets from a box at (35, 10): the shaft runs from (49, 34) up to (49, 15),
    // and the head joins (41, 23) and (57, 23) to that tip.
    cairo_move_to(cairo, 35 + 14, 10 + 24);
    cairo_line_to(cairo, 35 + 14, 10 + 5);
    cairo_move_to(cairo, 35 + 6, 10 + 13);
    cairo_line_to(cairo, 35 + 14, 10 + 5);
    cairo_line_to(cairo, 35 + 22, 10 + 13);
    cairo_stroke(cairo);
    // FALSE lets GTK go on to draw the children; TRUE would leave the button, label and tile
    // unpainted.
    return FALSE;
}

gboolean drawChevron(GtkWidget* widget, cairo_t* cairo, gpointer) {
    double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgba(cairo, 0, 0, 0, 0.72);
    cairo_set_line_width(cairo, 2);
    cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cairo, width / 2 + 2.5, height / 2 - 5);
    cairo_line_to(cairo, width / 2 - 2.5, height / 2);
    cairo_line_to(cairo, width / 2 + 2.5, height / 2 + 5);
    cairo_stroke(cairo);
    return TRUE;
}

// Draws from the origin at the constant tile size and uses the widget only for text, so the same
// code serves the tile on screen and the drag's icon. The half-unit inset puts the 1-unit outline
// on whole pixels. The icon's top is 43 - 8 - 28 = 7, leaving 8 below it.
void drawTile(GtkWidget* widget, cairo_t* cairo, const std::string& title) {
    roundedRectangle(cairo, 0.5, 0.5, tileWidth - 1, tileHeight - 1, 12);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_fill_preserve(cairo);
    setSource(cairo, white(0.86));
    cairo_set_line_width(cairo, 1);
    cairo_stroke(cairo);
    drawAppIcon(cairo, 12, tileHeight - 8 - 28, 28);
    auto [width, height] = textSize(widget, title, "Sans Semi-Bold 15px");
    drawText(widget, cairo, title, "Sans Semi-Bold 15px", white(0.26), 52, tileHeight - 12 - height);
}

gboolean onTileDraw(GtkWidget* widget, cairo_t* cairo, gpointer appName) {
    drawTile(widget, cairo, *static_cast<const std::string*>(appName));
    return TRUE;
}

// The drag starts on the press; without a bundle to carry there is only a beep.
using BundleURL = std::function<std::optional<std::string>()>;

gboolean onTilePress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    // The type check drops the extra events GDK sends for double and triple clicks, which would
    // otherwise try to start another drag.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    if (!(*static_cast<BundleURL*>(data))()) {
        gdk_display_beep(gtk_widget_get_display(widget));
        return TRUE;
    }
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, reinterpret_cast<GdkEvent*>(event),
                                    int(event->x), int(event->y));
    // Only the reference made here is dropped; the drag holds its own.
    gtk_target_list_unref(targets);
    return TRUE;
}

void onTileDragBegin(GtkWidget* widget, GdkDragContext* context, gpointer appName) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tileWidth, tileHeight);
    cairo_t* cairo = cairo_create(surface);
    drawTile(widget, cairo, *static_cast<const std::string*>(appName));
    cairo_destroy(cairo);
    gtk_drag_set_icon_surface(context, surface);
    // GTK keeps its own reference to the icon surface, so the local one can be released at once.
    cairo_surface_destroy(surface);
}

// The bundle is looked up again at the time of the drop, not remembered from the press. If it is
// gone by then, the selection is left unset. The value must be an absolute path, as
// g_filename_to_uri returns null for a relative one.
void onTileDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer bundleURL) {
    auto bundle = (*static_cast<BundleURL*>(bundleURL))();
    if (!bundle) return;
    gchar* uri = g_filename_to_uri(bundle->c_str(), nullptr, nullptr);
    if (!uri) return;
    gchar* uris[] = {uri, nullptr};
    gtk_selection_data_set_uris(data, uris);
    g_free(uri);
}

void onBackClicked(GtkButton*, gpointer data) {
    // Works on a copy, so the function being run stays alive even if the callback destroys the
    // panel.
    auto onBack = *static_cast<std::function<void()>*>(data);
    if (onBack) onBack();
}

}  // namespace

CompanionPanelWindow::CompanionPanelWindow(std::string appName, std::function<void()> onBack,
                                           std::function<Rect(const Rect&)> toTopLeft,
                                           std::function<std::optional<std::string>()> bundleURL)
    : appName_(std::move(appName)),
      onBack_(std::move(onBack)), toTopLeft_(std::move(toTopLeft)), bundleURL_(std::move(bundleURL)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Tactory Permission Guide");
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_widget_set_size_request(window_, panelWidth, panelHeight);
    // Floating and non-activating: above ordinary windows, never focused, on every workspace.
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_stick(GTK_WINDOW(window_));
    // Keeps the theme from painting a background, leaving the surface to drawPanel.
    gtk_widget_set_app_paintable(window_, TRUE);
    GdkScreen* screen = gtk_widget_get_screen(window_);
    // An alpha visual has to be set before the window is realized. Without a compositor
    // transparency would not show, so the window itself is cut to the same corner radius of 20
    // that drawPanel uses.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(window_, visual);
    } else {
        cutRoundedShape(window_, panelWidth, panelHeight, 20);
    }
    g_signal_connect(window_, "draw", G_CALLBACK(drawPanel), nullptr);
    // Hides instead of the default destroy, which would leave window_ dangling.
    g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

    GtkWidget* fixed = gtk_fixed_new();
    GtkWidget* back = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(back), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(back, FALSE);
    gtk_widget_set_tooltip_text(back, "Back");
    GtkWidget* chevron = gtk_drawing_area_new();
    gtk_widget_set_size_request(chevron, 14, 14);
    g_signal_connect(chevron, "draw", G_CALLBACK(drawChevron), nullptr);
    gtk_container_add(GTK_CONTAINER(back), chevron);
    gtk_widget_set_size_request(back, 32, 32);
    g_signal_connect(back, "clicked", G_CALLBACK(onBackClicked), &onBack_);
    gtk_fixed_put(GTK_FIXED(fixed), back, 18, 52);

    instruction_ = gtk_label_new(nullptr);
    gtk_label_set_ellipsize(GTK_LABEL(instruction_), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(instruction_), 0);
    // The label begins at 73: the arrow's box starts at 35 and is 28 wide, then comes a gap of 10.
    int labelX = 35 + 28 + 10;
    gtk_widget_set_size_request(instruction_, panelWidth - 22 - labelX, 28);
    gtk_fixed_put(GTK_FIXED(fixed), instruction_, labelX, 10);

    GtkWidget* tile = gtk_drawing_area_new();
    gtk_widget_set_size_request(tile, tileWidth, tileHeight);
    // A drawing area does not ask for button presses by default; without this mask onTilePress
    // would not run.
    gtk_widget_add_events(tile, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(tile, "draw", G_CALLBACK(onTileDraw), &appName_);
    g_signal_connect(tile, "button-press-event", G_CALLBACK(onTilePress), &bundleURL_);
    g_signal_connect(tile, "drag-begin", G_CALLBACK(onTileDragBegin), &appName_);
    g_signal_connect(tile, "drag-data-get", G_CALLBACK(onTileDragDataGet), &bundleURL_);
    gtk_fixed_put(GTK_FIXED(fixed), tile, tileX, tileY);
    gtk_container_add(GTK_CONTAINER(window_), fixed);
    // Shows the children only; the toplevel stays hidden until orderAbove.
    gtk_widget_show_all(fixed);
}

// A toplevel is owned by GTK and needs an explicit destroy. The members the handlers point to are
// still alive while this body runs.
CompanionPanelWindow::~CompanionPanelWindow() {
    if (window_) gtk_widget_destroy(window_);
}

// The text is escaped because it goes into Pango markup, where a stray ampersand or angle bracket
// would make the whole string invalid.
void CompanionPanelWindow::setInstruction(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    std::string markup = std::string("<span font_desc=\"Sans Medium 14px\" foreground=\"#666666\">") + escaped + "</span>";
    g_free(escaped);
    gtk_label_set_markup(GTK_LABEL(instruction_), markup.c_str());
}

void CompanionPanelWindow::setFrame(const Rect& frame) {
    // Stored as given, in the controller's bottom-left coordinates, so frame() returns the
    // animated frame and not the window's real position or size.
    frame_ = frame;
    // The window keeps its size and follows the frame's centre: during the fly-in the frame grows
    // from the button's size, which a window cannot do with its content.
    Point centre = toTopLeft_(frame).center();
    // For a panel 400 wide, a centre at x = 600.3 puts the left edge at 400.3, which rounds to
    // 400.
    gtk_window_move(GTK_WINDOW(window_), int(std::lround(centre.x - panelWidth / 2.0)),
                    int(std::lround(centre.y - panelHeight / 2.0)));
}

void CompanionPanelWindow::setAlpha(double alpha) { gtk_widget_set_opacity(window_, alpha); }

bool CompanionPanelWindow::isVisible() const { return gtk_widget_get_visible(window_); }

// The window number is ignored: the panel is raised above its siblings rather than placed over one
// window. Showing comes first because the GdkWindow exists only once the widget is realized.
void CompanionPanelWindow::orderAbove(uint32_t) {
    gtk_widget_show(window_);
    if (GdkWindow* window = gtk_widget_get_window(window_)) gdk_window_raise(window);
}

// The widgets survive hiding, so a later orderAbove brings the same panel back.
void CompanionPanelWindow::orderOut() { gtk_widget_hide(window_); }

}  // namespace tactory::windows
