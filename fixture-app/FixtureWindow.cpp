// The fixture's window and the state it publishes.

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "FixtureApp.h"
#include "FixtureBridge.h"

namespace tactory::fixtureapp {
namespace {

constexpr int windowWidth = 640, windowHeight = 560;

// The part of `frame` inside `clip`; empty when they do not meet.
std::optional<FixtureRect> clipped(const FixtureRect& frame, const FixtureRect& clip) {
    double left = std::max(frame.x, clip.x), top = std::max(frame.y, clip.y);
    double right = std::min(frame.x + frame.width, clip.x + clip.width);
    double bottom = std::min(frame.y + frame.height, clip.y + clip.height);
    // Frames that only touch along an edge do not meet. A row from y = 150 to 180 in a clip that
    // ends at 160 keeps a height of 10; one that starts at 160 gives nothing.
    if (right <= left || bottom <= top) return std::nullopt;
    return FixtureRect{left, top, right - left, bottom - top};
}

// The fraction is cut off, not rounded: 12.9 becomes "12".
std::string numberText(double value) { return std::to_string(static_cast<long long>(value)); }

gboolean drawPad(GtkWidget* widget, cairo_t* cairo, gpointer data) {
    auto& app = *static_cast<FixtureApp*>(data);
    double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cairo, 0.95, 0.96, 1);
    cairo_paint(cairo);
    cairo_set_source_rgb(cairo, 0.5, 0.55, 0.7);
    cairo_set_line_width(cairo, 1);
    // The half-pixel inset centres the one-pixel line inside the pixels at the edge. On whole
    // coordinates it would straddle two pixels and look blurred.
    cairo_rectangle(cairo, 0.5, 0.5, width - 1, height - 1);
    cairo_stroke(cairo);
    if (app.hasDrag) {
        cairo_set_source_rgb(cairo, 0.2, 0.4, 0.8);
        cairo_set_line_width(cairo, 3);
        cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cairo, app.dragFromX, app.dragFromY);
        cairo_line_to(cairo, app.dragToX, app.dragToY);
        cairo_stroke(cairo);
        // The stroke above has cleared the path, so the dot that marks the drag's end starts a new
        // one and is not joined to the line.
        cairo_arc(cairo, app.dragToX, app.dragToY, 6, 0, 6.2832);
        cairo_fill(cairo);
    }
    // FALSE lets other handlers of the draw signal run.
    return FALSE;
}

void publishLater(GtkWidget*, gpointer data) { schedulePublish(*static_cast<FixtureApp*>(data)); }
// An event handler that returned TRUE would stop the event there. FALSE leaves it to GTK's own
// handling.
gboolean publishLaterEvent(GtkWidget*, GdkEvent*, gpointer data) {
    schedulePublish(*static_cast<FixtureApp*>(data));
    return FALSE;
}
void publishLaterNotify(GObject*, GParamSpec*, gpointer data) { schedulePublish(*static_cast<FixtureApp*>(data)); }

// A window that stops being active, or loses the keyboard focus, is counted.
void activationChanged(GObject*, GParamSpec*, gpointer data) {
    auto& app = *static_cast<FixtureApp*>(data);
    bool active = gtk_window_is_active(GTK_WINDOW(app.window));
    bool focus = gtk_window_has_toplevel_focus(GTK_WINDOW(app.window));
    // Only a change from true to false counts. Two properties notify this one handler, so each
    // flag is compared with its own last value: when focus goes and the window stays active, only
    // the focus count rises. Both flags start false, so the time before the first activation adds
    // no loss.
    if (app.wasActive && !active) ++app.activationLossCount;
    if (app.hadFocus && !focus) ++app.keyWindowLossCount;
    app.wasActive = active;
    app.hadFocus = focus;
    schedulePublish(app);
}

// The event box is the outermost widget, so the frame published for it covers the border and the
// label. The size is a minimum request, and the new box belongs to the container the caller adds
// it to.
GtkWidget* framedLabel(const char* text, int width, int height) {
    GtkWidget* box = gtk_event_box_new();
    gtk_widget_set_size_request(box, width, height);
    GtkWidget* frame = gtk_frame_new(nullptr);
    GtkWidget* label = gtk_label_new(text);
    gtk_container_add(GTK_CONTAINER(frame), label);
    gtk_container_add(GTK_CONTAINER(box), frame);
    return box;
}

}  // namespace

FixtureRect frameInWindow(FixtureApp& app, GtkWidget* widget) {
    int x = 0, y = 0;
    // GTK cannot translate between widgets that are not yet realized, or that share no toplevel.
    // The result is then a frame of zeros, which contains no area and is clipped away in the list
    // of visible rows.
    if (!gtk_widget_translate_coordinates(widget, app.window, 0, 0, &x, &y)) return {};
    return {double(x), double(y), double(gtk_widget_get_allocated_width(widget)),
            double(gtk_widget_get_allocated_height(widget))};
}

// The signal handlers keep the address of app, so it must neither move nor be destroyed while the
// window lives. The controls get their first values before their change signals are connected, so
// building them schedules no publish; the window is shown last, so that its map and layout events
// are seen.
void buildFixtureWindow(FixtureApp& app) {
    app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(app.window), FixtureBridge::appName);
    gtk_window_set_default_size(GTK_WINDOW(app.window), windowWidth, windowHeight);
    gtk_window_set_resizable(GTK_WINDOW(app.window), FALSE);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(column), 12);
    gtk_container_add(GTK_CONTAINER(app.window), column);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    app.increment = gtk_button_new_with_label("Increment");
    app.reset = gtk_button_new_with_label("Reset");
    app.checkBox = gtk_check_button_new_with_label("Enabled");
    // The label stays empty until publishFixtureState writes the count into it; the status label
    // below works the same way.
    app.counter = gtk_label_new("");
    for (GtkWidget* widget : {app.increment, app.reset, app.checkBox, app.counter}) {
        gtk_box_pack_start(GTK_BOX(buttons), widget, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);

    GtkWidget* fields = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    app.input = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(app.input), "Name");
    gtk_widget_set_size_request(app.input, 300, -1);
    // The range matches what valueFieldNumber accepts in a set_value command. If one changes, the
    // other must follow, or GTK will clamp a value that the command reported as set.
    app.valueField = gtk_spin_button_new_with_range(0, 100, 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(app.valueField), 50);
    gtk_box_pack_start(GTK_BOX(fields), app.input, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(fields), app.valueField, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), fields, FALSE, FALSE, 0);

    GtkWidget* areas = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    app.keyCapture = framedLabel("Key capture", 200, 160);
    app.dragPad = gtk_drawing_area_new();
    gtk_widget_set_size_request(app.dragPad, 300, 160);
    // The pad has no content of its own: drawPad paints it from the drag fields in app at each
    // redraw.
    g_signal_connect(app.dragPad, "draw", G_CALLBACK(drawPad), &app);
    gtk_box_pack_start(GTK_BOX(areas), app.keyCapture, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(areas), app.dragPad, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), areas, FALSE, FALSE, 0);

    app.list = gtk_scrolled_window_new(nullptr, nullptr);
    // The list never scrolls sideways, and its vertical scroll bar is shown even when the rows
    // would fit.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(app.list), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtk_widget_set_size_request(app.list, 300, 160);
    app.listBox = gtk_list_box_new();
    for (int row = 1; row <= rowCount; ++row) {
        GtkWidget* label = gtk_label_new(("Row " + std::to_string(row)).c_str());
        gtk_widget_set_halign(label, GTK_ALIGN_START);
        gtk_list_box_insert(GTK_LIST_BOX(app.listBox), label, -1);
        // The list box wraps each label in a row widget of its own. That row is kept, not the
        // label, because selection, focus and frames all belong to it; rows[0] is Row 1.
        app.rows.push_back(GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(app.listBox), row - 1)));
    }
    // A list box cannot scroll by itself, so GTK puts a viewport between it and the scrolled
    // window. fixtureStateOf relies on this when it takes the scrolled window's child as the
    // visible area.
    gtk_container_add(GTK_CONTAINER(app.list), app.listBox);
    gtk_box_pack_start(GTK_BOX(column), app.list, FALSE, FALSE, 0);

    app.status = gtk_label_new("");
    gtk_widget_set_halign(app.status, GTK_ALIGN_START);
    app.decoration = gtk_label_new("This window publishes its state for Tactory's tests.");
    gtk_widget_set_halign(app.decoration, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(column), app.status, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), app.decoration, FALSE, FALSE, 0);

    // Closing the window ends the main loop, and with it the app.
    g_signal_connect(app.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(app.window, "notify::is-active", G_CALLBACK(activationChanged), &app);
    g_signal_connect(app.window, "notify::has-toplevel-focus", G_CALLBACK(activationChanged), &app);
    g_signal_connect(app.window, "map-event", G_CALLBACK(publishLaterEvent), &app);
    g_signal_connect(app.window, "configure-event", G_CALLBACK(publishLaterEvent), &app);
    g_signal_connect(app.window, "set-focus", G_CALLBACK(publishLater), &app);
    g_signal_connect(app.input, "changed", G_CALLBACK(publishLater), &app);
    g_signal_connect(app.valueField, "value-changed", G_CALLBACK(publishLater), &app);
    g_signal_connect(app.listBox, "selected-rows-changed", G_CALLBACK(publishLater), &app);
    g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(app.list)), "value-changed",
                     G_CALLBACK(publishLater), &app);
    // The plus sign turns the lambda into a plain function pointer, which the G_CALLBACK cast
    // needs. The signal passes the new allocation before the user data, hence the unused middle
    // parameter.
    g_signal_connect(app.window, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer data) {
                         schedulePublish(*static_cast<FixtureApp*>(data));
                     }),
                     &app);
    g_signal_connect(app.checkBox, "notify::active", G_CALLBACK(publishLaterNotify), &app);
    gtk_widget_show_all(app.window);
}

// The state is read from the widgets afresh at each call. Elements are added in a fixed order: the
// controls, the visible rows, the status, the decoration. An element's index is its place in that
// order, so it is no lasting name: with ten controls and five visible rows the status has index
// 15, with six rows 16.
FixtureAppState fixtureStateOf(FixtureApp& app) {
    FixtureAppState state;
    state.processIdentifier = static_cast<int32_t>(::getpid());
    state.windowTitle = gtk_window_get_title(GTK_WINDOW(app.window));
    int originX = 0, originY = 0;
    // Before the window is realized it has no GdkWindow, and the origin stays at 0, 0. These
    // bounds are in screen coordinates, unlike the element frames, which are relative to the
    // window.
    if (GdkWindow* window = gtk_widget_get_window(app.window)) gdk_window_get_origin(window, &originX, &originY);
    state.windowBounds = {double(originX), double(originY), double(gtk_widget_get_allocated_width(app.window)),
                          double(gtk_widget_get_allocated_height(app.window))};

    std::vector<PublishedWidget> published = {
        {app.window, windowIdentifier, "AXWindow", FixtureBridge::appName},
        {app.increment, incrementIdentifier, "AXButton", "Increment"},
        {app.reset, resetIdentifier, "AXButton", "Reset"},
        {app.checkBox, checkBoxIdentifier, "AXCheckBox", "Enabled"},
        {app.counter, counterIdentifier, "AXStaticText", ""},
        {app.input, inputIdentifier, "AXTextField", "Name"},
        {app.valueField, valueFieldIdentifier, "AXIncrementor", "Value"},
        {app.keyCapture, keyCaptureIdentifier, "AXGroup", "Key capture"},
        {app.dragPad, dragPadIdentifier, "AXGroup", "Drag pad"},
        {app.list, listIdentifier, "AXList", "Rows"},
    };
    auto addElement = [&](const PublishedWidget& item, std::optional<std::string> value, std::vector<std::string> actions,
                          FixtureRect frame) {
        FixtureElementState element;
        element.identifier = item.identifier;
        // The index is taken before the element is appended, so the first element gets 0.
        element.index = static_cast<int64_t>(state.elements.size());
        element.role = item.role;
        // An empty title is published as no title, while an empty identifier is kept as empty
        // text.
        if (!item.title.empty()) element.title = item.title;
        element.value = std::move(value);
        element.actions = std::move(actions);
        element.frame = frame;
        state.elements.push_back(std::move(element));
    };

    // The area through which rows can be seen, which leaves out any part of the scrolled window
    // that the viewport does not fill.
    FixtureRect viewport = frameInWindow(app, gtk_bin_get_child(GTK_BIN(app.list)));
    // Both numbers count from 1, so 0 means that no row is visible yet. The list then reads "Rows
    // 0-0 of 40".
    int firstVisible = 0, lastVisible = 0;
    std::vector<std::pair<int, FixtureRect>> visibleRows;
    for (size_t i = 0; i < app.rows.size(); ++i) {
        // A row that is only partly in view counts as visible, and the clipped frame is kept. A
        // click aimed at the middle of a published frame therefore falls inside the list, even for
        // a row cut off at its edge.
        if (auto frame = clipped(frameInWindow(app, app.rows[i]), viewport)) {
            visibleRows.emplace_back(int(i), *frame);
            if (!firstVisible) firstVisible = int(i) + 1;
            lastVisible = int(i) + 1;
        }
    }

    // Each control's value and actions are chosen by its widget pointer. The two buttons match no
    // branch, so they are published with neither.
    for (const auto& item : published) {
        std::optional<std::string> value;
        std::vector<std::string> actions;
        if (item.widget == app.window) actions = {"AXRaise"};
        else if (item.widget == app.checkBox) value = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(app.checkBox)) ? "on" : "off";
        else if (item.widget == app.counter) value = "Count: " + std::to_string(app.count);
        else if (item.widget == app.input) {
            // An empty field has no value to show.
            if (*gtk_entry_get_text(GTK_ENTRY(app.input))) value = gtk_entry_get_text(GTK_ENTRY(app.input));
        }
        else if (item.widget == app.valueField) value = gtk_entry_get_text(GTK_ENTRY(app.valueField));
        else if (item.widget == app.keyCapture) {
            // Nothing counts as a key yet while the count is zero. One command with the key
            // "Return" gives "Last key: Return (1 keys)".
            value = app.keyCount ? "Last key: " + app.lastKey + " (" + std::to_string(app.keyCount) + " keys)" : "No key yet";
        } else if (item.widget == app.dragPad) {
            value = app.dragCount ? "Dragged from (" + numberText(app.dragFromX) + ", " + numberText(app.dragFromY) + ") to (" +
                                        numberText(app.dragToX) + ", " + numberText(app.dragToY) + ") (" +
                                        std::to_string(app.dragCount) + " drags)"
                                  : "No drag yet";
        } else if (item.widget == app.list) {
            // The numbers come from the clipped rows above, so this range and the row elements
            // published below agree.
            value = "Rows " + std::to_string(firstVisible) + "-" + std::to_string(lastVisible) + " of " + std::to_string(rowCount);
            actions = {"AXScrollUpByPage", "AXScrollDownByPage"};
        }
        addElement(item, value, actions, frameInWindow(app, item.widget));
    }
    // This is null when no row is selected. Only visible rows are published, so a selected row
    // that has been scrolled away appears nowhere in the state.
    GtkListBoxRow* selected = gtk_list_box_get_selected_row(GTK_LIST_BOX(app.listBox));
    for (const auto& [row, frame] : visibleRows) {
        bool isSelected = selected && GTK_WIDGET(selected) == app.rows[size_t(row)];
        addElement({app.rows[size_t(row)], rowIdentifierPrefix + std::to_string(row + 1), "AXRow", "Row " + std::to_string(row + 1)},
                   isSelected ? std::optional<std::string>("selected") : std::nullopt, {}, frame);
    }
    // The value comes from the app's text and not from the label, so it is current even if the
    // label has not been updated yet.
    addElement({app.status, statusIdentifier, "AXStaticText", ""}, app.statusText, {}, frameInWindow(app, app.status));
    // A decoration with no identifier: no command can name it.
    addElement({app.decoration, "", "AXStaticText", ""}, gtk_label_get_text(GTK_LABEL(app.decoration)), {},
               frameInWindow(app, app.decoration));

    // The focus widget must be one of the published controls or a row itself. If it is anything
    // else, or nothing has focus, the identifier is left as the state was created. Rows are
    // checked in full, so a focused row can be named here although it is scrolled out of view.
    if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(app.window))) {
        for (const auto& item : published) {
            if (item.widget == focus) state.focusedIdentifier = item.identifier;
        }
        for (size_t i = 0; i < app.rows.size(); ++i) {
            if (app.rows[i] == focus) state.focusedIdentifier = rowIdentifierPrefix + std::to_string(i + 1);
        }
    }
    state.isActive = gtk_window_is_active(GTK_WINDOW(app.window));
    state.isKeyWindow = gtk_window_has_toplevel_focus(GTK_WINDOW(app.window));
    state.activationLossCount = app.activationLossCount;
    state.keyWindowLossCount = app.keyWindowLossCount;
    return state;
}

void publishFixtureState(FixtureApp& app) {
    // The labels are brought up to date before the state is read. GTK lays out changed text only
    // later, so the frames published now are still those of the last layout.
    gtk_label_set_text(GTK_LABEL(app.counter), ("Count: " + std::to_string(app.count)).c_str());
    gtk_label_set_text(GTK_LABEL(app.status), app.statusText.c_str());
    // The drag is held in plain fields that GTK does not watch, so the pad must be told to redraw.
    gtk_widget_queue_draw(app.dragPad);
    // The error ends here because this also runs inside GLib callbacks, and an exception must not
    // pass through C code. The app keeps running and the next publish tries again.
    try {
        FixtureBridge().writeState(fixtureStateOf(app));
    } catch (const FixtureBridgeError& error) {
        std::fprintf(stderr, "TactoryFixture: %s\n", error.what());
    }
}

void schedulePublish(FixtureApp& app) {
    // A source id from GLib is never zero, so a nonzero one means that a publish is already
    // queued. Ten changes before the next idle moment thus lead to one write, which shows them
    // all.
    if (app.pendingPublish) return;
    // The default idle priority ranks below GTK's layout and drawing, so pending layout work goes
    // first and the published frames include it. The raw pointer is valid only while app lives.
    app.pendingPublish = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto& app = *static_cast<FixtureApp*>(data);
            // The id is cleared before the publish, so that a change signalled while publishing
            // can queue another one. Cleared afterwards, it would wipe out the new id.
            app.pendingPublish = 0;
            publishFixtureState(app);
            return G_SOURCE_REMOVE;
        },
        &app, nullptr);
}

}  // namespace tactory::fixtureapp
