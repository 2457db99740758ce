// The commands the fixture app takes, applied to its widgets. Each one changes what the next
// published state shows, at least the status line, so a test can see that it arrived.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "FixtureApp.h"
#include "TextUtilities.h"

namespace tactory::fixtureapp {
namespace {

// The point and the frame must share one coordinate system; the callers here use the window's, as
// frameInWindow gives it.
bool holds(const FixtureRect& frame, double x, double y) { return frame.rect().contains({x, y}); }

// The row numbered by an identifier "fixture-row-<n>", 0 when it names none.
size_t rowNumber(const std::string& identifier) {
    std::string prefix = rowIdentifierPrefix;
    if (!identifier.starts_with(prefix)) return 0;
    std::string digits = identifier.substr(prefix.size());
    // The limit of three digits keeps std::stoul far from overflow, so it cannot throw here.
    // "fixture-row-7" gives 7, while "fixture-row-41", "fixture-row-" and "fixture-row-7a" give 0.
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    size_t number = std::stoul(digits);
    return number >= 1 && number <= size_t(rowCount) ? number : 0;
}

// The number counts from 1 and must name an existing row: Row 1 is rows[0]. Callers pass either a
// checked rowNumber or an index plus one.
void selectRow(FixtureApp& app, size_t number) {
    gtk_list_box_select_row(GTK_LIST_BOX(app.listBox), GTK_LIST_BOX_ROW(app.rows[number - 1]));
    app.statusText = "Selected Row " + std::to_string(number);
}

// No pointer event is made: the click's effect is applied straight to the app's fields or the
// widget. An identifier that matches no branch changes only the status line.
void click(FixtureApp& app, const FixtureCommand& command) {
    const std::string& id = command.identifier;
    if (id == incrementIdentifier) {
        ++app.count;
        app.statusText = "Clicked Increment";
    } else if (id == resetIdentifier) {
        app.count = 0;
        app.statusText = "Clicked Reset";
    } else if (id == checkBoxIdentifier) {
        GtkToggleButton* box = GTK_TOGGLE_BUTTON(app.checkBox);
        gtk_toggle_button_set_active(box, !gtk_toggle_button_get_active(box));
        // The state is read back from the widget after the toggle, so the status reports what the
        // box now shows.
        app.statusText = std::string("Enabled is ") + (gtk_toggle_button_get_active(box) ? "on" : "off");
    } else if (id == inputIdentifier || id == valueFieldIdentifier) {
        // The focus moves inside the window; the window itself is not activated.
        gtk_widget_grab_focus(id == inputIdentifier ? app.input : app.valueField);
        app.statusText = "Focused " + id;
    } else if (size_t number = rowNumber(id)) {
        selectRow(app, number);
    } else if (id == listIdentifier && command.x && command.y) {
        // A click on the list itself is resolved by position. Row frames move as the list scrolls,
        // so the same point can select another row after a scroll.
        for (size_t i = 0; i < app.rows.size(); ++i) {
            if (holds(frameInWindow(app, app.rows[i]), *command.x, *command.y)) return selectRow(app, i + 1);
        }
        app.statusText = "Clicked the list between rows";
    } else {
        app.statusText = "Clicked " + id;
    }
}

void scroll(FixtureApp& app, const FixtureCommand& command) {
    // A row's identifier is accepted as well and scrolls the list that holds it.
    if (command.identifier != listIdentifier && !rowNumber(command.identifier)) {
        app.statusText = command.identifier + " does not scroll";
        return;
    }
    std::string direction = command.direction.value_or("");
    if (direction != "up" && direction != "down") {
        app.statusText = "The list does not scroll " + (direction.empty() ? std::string("that way") : direction);
        return;
    }
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(app.list));
    double pages = command.pages.value_or(1);
    // With a page size of 160, half a page down adds 80 to the position and half a page up
    // subtracts 80. Without a page count the step is one whole page.
    double step = gtk_adjustment_get_page_size(adjustment) * (direction == "down" ? pages : -pages);
    gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + step);  // clamped by GTK
    app.statusText = "Scrolled " + direction;
}

// The command gives window coordinates, while the drag is stored relative to the pad, which is
// what drawPad needs. A refused drag leaves the previous one and its count untouched.
void drag(FixtureApp& app, const FixtureCommand& command) {
    if (!command.x || !command.y || !command.toX || !command.toY) {
        app.statusText = "A drag needs its start and end";
        return;
    }
    FixtureRect pad = frameInWindow(app, app.dragPad);
    if (!holds(pad, *command.x, *command.y)) {
        app.statusText = "The drag did not start on the pad";
        return;
    }
    app.hasDrag = true;
    app.dragFromX = *command.x - pad.x;
    app.dragFromY = *command.y - pad.y;
    // The start must lie on the pad, but the end may leave it and is pulled back to the edge. On a
    // pad at x = 220 and 300 wide, an end at x = 600 becomes 380 and is stored as 300.
    app.dragToX = std::clamp(*command.toX - pad.x, 0.0, pad.width);
    app.dragToY = std::clamp(*command.toY - pad.y, 0.0, pad.height);
    ++app.dragCount;
    app.statusText = "Dragged on the pad";
}

// A number from 0 to 100 and nothing else.
std::optional<double> valueFieldNumber(const std::string& text) {
    std::string trimmed = trimmedWhitespaceAndNewlines(text);
    if (trimmed.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod reports a range error through errno but does not clear it on success, so an older
    // error would otherwise refuse a good number.
    errno = 0;
    double number = std::strtod(trimmed.c_str(), &end);
    // The end pointer must reach the end of the text, which refuses "12abc". The finite check
    // refuses "nan", which would pass both range comparisons. " 42 " is accepted, as the
    // whitespace is already trimmed.
    if (errno != 0 || end != trimmed.c_str() + trimmed.size() || !std::isfinite(number) || number < 0 || number > 100) {
        return std::nullopt;
    }
    return number;
}

void setValue(FixtureApp& app, const FixtureCommand& command) {
    const std::string& id = command.identifier;
    // A missing value counts as empty text. That clears the name field, but the value field
    // refuses it and the check box takes only "on" or "off".
    std::string value = command.value.value_or("");
    if (id == inputIdentifier) {
        gtk_entry_set_text(GTK_ENTRY(app.input), value.c_str());
        app.statusText = "Set Name";
    } else if (id == valueFieldIdentifier) {
        if (auto number = valueFieldNumber(value)) {
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(app.valueField), *number);
            app.statusText = "Set Value";
        } else {
            app.statusText = "Value refused: " + oneLineText(value) + " is not a number from 0 to 100";
        }
    } else if (id == checkBoxIdentifier && (value == "on" || value == "off")) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.checkBox), value == "on");
        app.statusText = "Enabled is " + value;
    } else {
        app.statusText = id + " has no value that can be set to " + oneLineText(value);
    }
}

}  // namespace

// Whichever branch runs, the state is published once at the end, without waiting for the main
// loop. Widget signals raised on the way may also schedule a later publish, which then carries the
// frames after layout.
void applyFixtureCommand(FixtureApp& app, const FixtureCommand& command) {
    if (command.kind == "click") {
        click(app, command);
    } else if (command.kind == "scroll") {
        scroll(app, command);
    } else if (command.kind == "drag") {
        drag(app, command);
    } else if (command.kind == "type_text" && command.value) {
        // The text goes in at the end of the name field, wherever the cursor or focus is. GTK
        // counts this position in characters, not bytes, and -1 tells it to read up to the
        // terminating null.
        gint position = gtk_entry_get_text_length(GTK_ENTRY(app.input));
        gtk_editable_insert_text(GTK_EDITABLE(app.input), command.value->c_str(), -1, &position);
        app.statusText = "Typed " + std::to_string(graphemeCount(*command.value)) + " characters";
    } else if (command.kind == "press_key" && command.value) {
        // The key is only recorded; no key event reaches a widget.
        app.lastKey = oneLineText(*command.value);
        ++app.keyCount;
        app.statusText = "Pressed " + app.lastKey;
    } else if (command.kind == "set_value") {
        setValue(app, command);
    } else {
        app.statusText = "Refused a command: " + oneLineText(command.kind) + " is not a command this window takes";
    }
    publishFixtureState(app);
}

void applyFixturePayload(FixtureApp& app, const std::optional<std::string>& payload) {
    if (!payload) {
        app.statusText = "Refused a command without payload";
        publishFixtureState(app);
        return;
    }
    // The payload is decoded in full before a widget is touched, so a malformed one changes
    // nothing but the status. The error is caught here and so does not travel on into the
    // notification's caller. Both refusals publish for themselves, since they never reach the
    // publish in applyFixtureCommand.
    try {
        applyFixtureCommand(app, decodedFixtureCommand(*payload));
    } catch (const FixtureRecordError& error) {
        app.statusText = std::string("Refused a command: ") + error.what();
        publishFixtureState(app);
    }
}

}  // namespace tactory::fixtureapp
