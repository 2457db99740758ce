#pragma once

// TactoryFixture: a small GTK 3 window that end-to-end tests drive through the fixture bridge
// instead of accessibility. It publishes its whole interface to the fixture state file after every
// change and applies each command notification to its widgets. It also counts how often its window
// stopped being active or lost keyboard focus, so a test can tell whether an action took focus.

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "FixtureRecords.h"

namespace tactory::fixtureapp {

// The identifiers the bridge's commands name, and the fixture's other controls.
inline constexpr const char* windowIdentifier = "fixture-window";
inline constexpr const char* incrementIdentifier = "fixture-button-increment";
inline constexpr const char* resetIdentifier = "fixture-button-reset";
inline constexpr const char* checkBoxIdentifier = "fixture-checkbox";
inline constexpr const char* counterIdentifier = "fixture-counter";
inline constexpr const char* inputIdentifier = "fixture-input";
inline constexpr const char* valueFieldIdentifier = "fixture-value-field";
inline constexpr const char* keyCaptureIdentifier = "fixture-key-capture";
inline constexpr const char* dragPadIdentifier = "fixture-drag-pad";
inline constexpr const char* listIdentifier = "fixture-list";
inline constexpr const char* rowIdentifierPrefix = "fixture-row-";
inline constexpr const char* statusIdentifier = "fixture-status";
inline constexpr int rowCount = 40;

// One published control: its widget, identifier, role and title.
struct PublishedWidget {
    GtkWidget* widget;
    std::string identifier;
    std::string role;
    std::string title;  // empty: none
};

struct FixtureApp {
    GtkWidget* window = nullptr;
    GtkWidget* increment = nullptr;
    GtkWidget* reset = nullptr;
    GtkWidget* checkBox = nullptr;
    GtkWidget* counter = nullptr;
    GtkWidget* input = nullptr;
    GtkWidget* valueField = nullptr;
    GtkWidget* keyCapture = nullptr;
    GtkWidget* dragPad = nullptr;
    GtkWidget* list = nullptr;       // the scrolled window
    GtkWidget* listBox = nullptr;    // its rows
    GtkWidget* status = nullptr;
    GtkWidget* decoration = nullptr;  // published without identifier
    std::vector<GtkWidget*> rows;

    int count = 0;
    std::string lastKey;
    int keyCount = 0;
    // The last drag on the pad, in the pad's own coordinates.
    bool hasDrag = false;
    double dragFromX = 0, dragFromY = 0, dragToX = 0, dragToY = 0;
    int dragCount = 0;
    std::string statusText = "Ready";

    bool wasActive = false, hadFocus = false;
    int64_t activationLossCount = 0, keyWindowLossCount = 0;
    guint pendingPublish = 0;
};

// A widget's frame relative to the window's top-left corner; empty before it is shown.
FixtureRect frameInWindow(FixtureApp& app, GtkWidget* widget);

// Builds the window and its controls; publishes when it is shown and after every change.
void buildFixtureWindow(FixtureApp& app);
// The interface as it stands, with frames relative to the window's top-left corner.
FixtureAppState fixtureStateOf(FixtureApp& app);
// Writes the state file now; a failure is reported on standard error.
void publishFixtureState(FixtureApp& app);
// Publishes once the main loop is idle (after layout), however often it is asked.
void schedulePublish(FixtureApp& app);

// Applies one command payload and republishes; a payload that is not a command only changes the
// status line.
void applyFixturePayload(FixtureApp& app, const std::optional<std::string>& payload);
void applyFixtureCommand(FixtureApp& app, const FixtureCommand& command);

}  // namespace tactory::fixtureapp
