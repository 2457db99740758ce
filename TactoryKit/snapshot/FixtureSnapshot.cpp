/*
 * Turns the state published by the fixture app into the same AppSnapshot type that other apps get,
 * without touching accessibility elements. publishedFixtureSnapshot decides whether the app
 * qualifies and reads the state, then hands it to buildFixtureSnapshot, which needs only its two
 * arguments. That function sorts the elements and makes from each a text line for display and a
 * record for lookup by number, so both views share the same indices.
 */
#include "FixtureSnapshot.h"

#include <algorithm>

#include "ComputerUseError.h"
#include "ElementAttributes.h"
#include "FixtureBridge.h"
#include "TextUtilities.h"

namespace tactory {

std::optional<AppSnapshot> publishedFixtureSnapshot(Platform& platform, const RunningAppDescriptor& app) {
    // Checked before the read, so no other app pays for it or can fail because of it.
    if (app.name != FixtureBridge::appName) return std::nullopt;
    std::optional<FixtureAppState> state;
    try {
        state = FixtureBridge().readState(platform.clock());
    } catch (const FixtureBridgeError& error) {
        throw ComputerUseError::stateUnavailable(error.what());
    }
    if (!state) return std::nullopt;
    return buildFixtureSnapshot(app, *state);
}

AppSnapshot buildFixtureSnapshot(const RunningAppDescriptor& app, const FixtureAppState& state) {
    AppSnapshot snapshot;
    snapshot.app = app;
    snapshot.windowTitle = state.windowTitle;
    snapshot.windowBounds = state.windowBounds.rect();
    snapshot.mode = SnapshotMode::fixture;

    // Sorts pointers because the state is const and its elements need not be copied. The stable
    // sort keeps the published order among equal indices.
    std::vector<const FixtureElementState*> ordered;
    for (const auto& element : state.elements) ordered.push_back(&element);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const FixtureElementState* a, const FixtureElementState* b) { return a->index < b->index; });

    const std::string& focused = state.focusedIdentifier.value_or("");
    for (const FixtureElementState* element : ordered) {
        bool hasIdentifier = !element->identifier.empty();
        // An element without an identifier never counts as focused, even when no focus was
        // published.
        bool isFocused = hasIdentifier && element->identifier == focused;
        // The texts come from another program: each stays on its own line.
        std::string head = std::to_string(element->index) + " " + oneLineText(element->role);
        std::string line = element->index == 0 ? "" : "    ";
        line += head;
        if (element->title) {
            line += ' ';
            line += oneLineText(*element->title);
        }
        if (isFocused) line += " (focused)";
        if (hasIdentifier) line += " ID: " + oneLineText(element->identifier);
        if (element->value) line += " Value: " + oneLineText(*element->value);
        if (!element->actions.empty()) {
            line += " Secondary Actions: ";
            for (size_t i = 0; i < element->actions.size(); ++i) line += (i ? ", " : "") + oneLineText(element->actions[i]);
        }
        line += " Frame: " + renderedLocalFrame(element->frame.rect());
        snapshot.treeLines.push_back(std::move(line));

        auto record = std::make_shared<ElementRecord>();
        record->index = element->index;
        // The record keeps the identifier as published, while the line above shows it passed
        // through oneLineText.
        if (hasIdentifier) record->identifier = element->identifier;
        record->localFrame = element->frame.rect();
        record->role = element->role;
        record->rawActions = element->actions;
        record->prettyActions = element->actions;
        snapshot.elements[element->index] = std::move(record);
        // Moved only now, after the line has taken its copy. The summary is number and role
        // without the title, such as "4 AXTextField".
        if (isFocused) snapshot.focusedSummary = std::move(head);
    }
    return snapshot;
}

}  // namespace tactory
