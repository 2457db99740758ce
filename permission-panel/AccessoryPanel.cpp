/*
 * Builds a small undecorated GTK window and, on a timer, decides where it goes and whether it
 * shows. show() makes the window once, restarts the timer and runs the first pass. Each pass of
 * updateVisibility() gathers the monitors, the settings windows, the grace period and the current
 * visibility, hands them to placePanel() and carries out the answer. Placement works in
 * bottom-left coordinates while GDK counts from the top left, so rectangles are flipped on the way
 * in and the origin is flipped back before the move. hide() and the destructor stop the timer,
 * whose callback holds a raw pointer to the controller.
 */
#include "AccessoryPanel.h"

#include <gdk/gdkx.h>

#include <cmath>

#include "DragTile.h"
#include "PanelDrawing.h"
#include "PanelPlacement.h"
#include "SettingsWindowFinder.h"

namespace corvane {
namespace {

constexpr int panelPixelWidth = int(panelWidth), panelPixelHeight = int(panelHeight);

// The panel's background: a rounded light surface, the window background over the popover material.
gboolean drawPanelBackground(GtkWidget* widget, cairo_t* cairo, gpointer) {
    double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    cairo_save(cairo);
    // SOURCE replaces the pixels, alpha included, so this clears the window to transparent. With
    // the default OVER operator, painting a fully transparent colour would change nothing and the
    // corners would keep their old content.
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cairo, 0, 0, 0, 0);
    cairo_paint(cairo);
    cairo_restore(cairo);
    roundedRectangle(cairo, 0, 0, width, height, 20);
    cairo_set_source_rgb(cairo, 0.965, 0.965, 0.965);
    // The path is kept so that the translucent second coat covers exactly the same rounded shape.
    cairo_fill_preserve(cairo);
    setSource(cairo, {windowBackground.red, windowBackground.green, windowBackground.blue, 0.8});
    cairo_fill(cairo);
    // The back button's container.
    cairo_arc(cairo, 18 + 16, 52 + 16, 16, 0, 2 * M_PI);
    cairo_set_source_rgba(cairo, 1, 1, 1, 0.95);
    cairo_fill(cairo);
    // FALSE lets GTK go on to its own draw handler, which draws the child widgets; TRUE would
    // leave the panel empty.
    return FALSE;
}

// The arrow pointing up at the permission list, in a 28 × 28 box.
gboolean drawArrow(GtkWidget*, cairo_t* cairo, gpointer) {
    setSource(cairo, systemBlue);
    cairo_set_line_width(cairo, 3.2);
    cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cairo, 14, 24);
    cairo_line_to(cairo, 14, 5);
    cairo_move_to(cairo, 6, 13);
    cairo_line_to(cairo, 14, 5);
    cairo_line_to(cairo, 22, 13);
    cairo_stroke(cairo);
    return TRUE;
}

void onBackClicked(GtkButton*, gpointer data) {
    // The pointer is to the controller's own onBack_ member, so the button must not outlive the
    // controller; the destructor destroys the panel for that reason too.
    auto* onBack = static_cast<std::function<void()>*>(data);
    if (*onBack) (*onBack)();
}

gboolean onTrackingTick(gpointer data) {
    static_cast<AccessoryPanelController*>(data)->updateVisibility();
    return G_SOURCE_CONTINUE;
}

PanelRect bottomLeft(const GdkRectangle& rectangle, double flipHeight) {
    return bottomLeftRect({double(rectangle.x), double(rectangle.y), double(rectangle.width), double(rectangle.height)},
                          flipHeight);
}

}  // namespace

AccessoryPanelController::AccessoryPanelController(Options options, std::function<void()> onBack)
    : options_(std::move(options)), onBack_(std::move(onBack)) {}

AccessoryPanelController::~AccessoryPanelController() {
    // The timer goes first, because a tick after this point would use a destroyed controller.
    stopTracking();
    if (panel_) gtk_widget_destroy(panel_);
}

std::string AccessoryPanelController::instruction() const { return panelInstruction(options_.title, options_.pane); }

void AccessoryPanelController::createPanel() {
    panel_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(panel_), "Corvane Permission Panel");
    gtk_window_set_decorated(GTK_WINDOW(panel_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(panel_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(panel_), panelPixelWidth, panelPixelHeight);
    gtk_widget_set_size_request(panel_, panelPixelWidth, panelPixelHeight);
    // Floating and non-activating: above ordinary windows, never taking the focus, on every
    // workspace and outside the task bar.
    gtk_window_set_type_hint(GTK_WINDOW(panel_), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_keep_above(GTK_WINDOW(panel_), TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(panel_), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(panel_), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(panel_), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(panel_), TRUE);
    gtk_window_stick(GTK_WINDOW(panel_));
    // Keeps GTK from painting the theme's window background, which would fill the transparent
    // corners.
    gtk_widget_set_app_paintable(panel_, TRUE);
    GdkScreen* screen = gtk_widget_get_screen(panel_);
    // Transparency needs both an RGBA visual and a running compositor. The visual has to be set
    // before the window is realized, so it is done here, before anything is shown.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(panel_, visual);
    } else {
        // Without a compositor the window cannot be transparent: its shape is cut to the rounding.
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, panelPixelWidth, panelPixelHeight);
        cairo_t* cairo = cairo_create(mask);
        roundedRectangle(cairo, 0, 0, panelPixelWidth, panelPixelHeight, 20);
        cairo_fill(cairo);
        cairo_destroy(cairo);
        cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
        gtk_widget_shape_combine_region(panel_, region);
        cairo_region_destroy(region);
        cairo_surface_destroy(mask);
    }
    g_signal_connect(panel_, "draw", G_CALLBACK(drawPanelBackground), nullptr);
    // Closing is the back button's job; a close request from the window manager only hides it.
    g_signal_connect(panel_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    gtk_container_add(GTK_CONTAINER(panel_), makeContent());
}

GtkWidget* AccessoryPanelController::makeContent() {
    GtkWidget* fixed = gtk_fixed_new();
    GtkWidget* back = gtk_button_new();
    GtkWidget* backLabel = makeLabel("‹", "Sans Medium 16px", {0, 0, 0, 0.72});
    gtk_container_add(GTK_CONTAINER(back), backLabel);
    gtk_button_set_relief(GTK_BUTTON(back), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(back, FALSE);
    gtk_widget_set_name(back, "corvane-back");
    gtk_widget_set_size_request(back, 32, 32);
    g_signal_connect(back, "clicked", G_CALLBACK(onBackClicked), &onBack_);
    gtk_fixed_put(GTK_FIXED(fixed), back, 18, 52);

    GtkWidget* arrow = gtk_drawing_area_new();
    gtk_widget_set_size_request(arrow, 28, 28);
    g_signal_connect(arrow, "draw", G_CALLBACK(drawArrow), nullptr);
    gtk_fixed_put(GTK_FIXED(fixed), arrow, 35, 10);

    GtkWidget* label = makeLabel(instruction(), "Sans Medium 14px", {0.4, 0.4, 0.4});
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // The arrow starts at 35 and is 28 wide; with a gap of 10 the label starts at 73. Its width
    // below then leaves 22 free at the right edge.
    int labelX = 35 + 28 + 10;
    gtk_widget_set_size_request(label, panelPixelWidth - 22 - labelX, 28);
    gtk_fixed_put(GTK_FIXED(fixed), label, labelX, 10);

    GtkWidget* tile = makeDragTile(*options_.appPath, options_.title, options_.iconPath);
    // The tile starts at x = 64 and leaves 21 free on the right, so its width follows the panel's.
    gtk_widget_set_size_request(tile, panelPixelWidth - 64 - 21, dragTileHeight);
    gtk_fixed_put(GTK_FIXED(fixed), tile, 64, 47);
    return fixed;
}

void AccessoryPanelController::show() {
    // Set before the updateVisibility() call below, so that the first pass already counts as
    // inside the grace period.
    shownAt_ = std::chrono::steady_clock::now();
    if (panel_) {
        updatePane(options_.pane);
    } else {
        // Only builds the window; it becomes visible when updateVisibility() gets an order to show
        // it.
        createPanel();
    }
    // A repeated show() must drop the old timer first, or its id would be overwritten and that
    // timer could no longer be removed.
    stopTracking();
    trackingTimer_ = g_timeout_add(guint(trackingInterval_.count()), onTrackingTick, this);
    // Places the panel at once instead of waiting 150 ms for the first tick.
    updateVisibility();
}

void AccessoryPanelController::updatePane(const std::string& pane) {
    // The pane is stored even when there is no window yet, since createPanel() reads it later
    // through instruction().
    options_.pane = pane;
    if (!panel_) return;
    // A GtkBin holds a single child, so the old content must go before the new one is added.
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(panel_))) gtk_widget_destroy(old);
    gtk_container_add(GTK_CONTAINER(panel_), makeContent());
    // Shows the new content only, so a hidden panel stays hidden until the next placement.
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(panel_)));
}

void AccessoryPanelController::stopTracking() {
    if (trackingTimer_) g_source_remove(trackingTimer_);
    // Zero means that no timer runs. The reset makes a second call harmless, where removing the
    // same id twice would be an error.
    trackingTimer_ = 0;
}

void AccessoryPanelController::hide() {
    // Without this the next tick could bring the panel back.
    stopTracking();
    if (panel_) gtk_widget_hide(panel_);
}

void AccessoryPanelController::updateVisibility() {
    if (!panel_) return;
    GdkDisplay* display = gtk_widget_get_display(panel_);
    PanelPlacementInput input;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // GDK can report no primary monitor; the first one then takes its place. With no monitors at
    // all, flipHeight stays 0 and the screen list stays empty.
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    double flipHeight = 0;
    if (primary) {
        GdkRectangle frame;
        gdk_monitor_get_geometry(primary, &frame);
        // The bottom edge of the primary monitor is the zero line of the flipped coordinates: a
        // monitor at y = 0 with height 1080 gives 1080. Every conversion in this pass must use the
        // same value.
        flipHeight = frame.y + frame.height;
    }
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, index);
        GdkRectangle frame, workarea;
        gdk_monitor_get_geometry(monitor, &frame);
        gdk_monitor_get_workarea(monitor, &workarea);
        PanelScreen screen{bottomLeft(frame, flipHeight), bottomLeft(workarea, flipHeight)};
        input.screens.push_back(screen);
        if (monitor == primary) input.mainScreen = screen;
    }
    // The window search speaks Xlib, so on other displays the settings fields keep their defaults.
    if (GDK_IS_X11_DISPLAY(display)) {
        SettingsWindowsOnScreen settings = findSettingsWindows(GDK_DISPLAY_XDISPLAY(display));
        // Converted before the choice, so that the chosen window is in the same coordinates as the
        // screens.
        for (auto& candidate : settings.candidates) candidate.bounds = bottomLeftRect(candidate.bounds, flipHeight);
        input.settingsWindow = chooseSettingsWindow(settings.candidates);
        input.settingsFrontmost = settings.frontmost;
    }
    input.inGrace = std::chrono::steady_clock::now() - shownAt_ < showGrace_;
    input.panelVisible = gtk_widget_get_visible(panel_);

    PanelPlacement placement = placePanel(input);
    // Moved before it is shown, so a newly shown panel does not first appear at its old place. An
    // answer lacking either coordinate leaves the position alone.
    if (placement.originX && placement.originY) {
        PanelRect frame{*placement.originX, *placement.originY, panelWidth, panelHeight};
        gtk_window_move(GTK_WINDOW(panel_), int(std::lround(frame.x)), int(std::lround(topLeftY(frame, flipHeight))));
    }
    switch (placement.order) {
        case PanelPlacement::Order::leave:
            break;
        case PanelPlacement::Order::orderFront:
            gtk_widget_show_all(panel_);
            break;
        case PanelPlacement::Order::orderAboveSettingsWindow:
            orderedWindowNumber_ = placement.orderedWindowNumber;
            gtk_widget_show_all(panel_);
            // The GdkWindow exists only once the widget is realized, so raising comes after
            // showing.
            if (GdkWindow* window = gtk_widget_get_window(panel_)) gdk_window_raise(window);
            break;
        case PanelPlacement::Order::orderOut:
            // Only hidden: the timer keeps running, so a later tick can show the panel again.
            gtk_widget_hide(panel_);
            break;
    }
}

}  // namespace corvane
