/*
 * Checks snapshots built from the state a fixture app publishes to a file, instead of from a walk
 * of its accessibility tree. Two tests go through the simulated desktop and pid 77, with a scoped
 * runtime that holds the state file; one calls the builder directly with a state made in memory.
 * Together they fix the text format, the ordering by index, and the choice between fixture state,
 * tree walk and error.
 */
#include "FixtureSnapshot.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ComputerUseError.h"
#include "FixtureTestDesktop.h"
#include "SnapshotTestDesktop.h"

namespace tactory {
namespace {

using testing::sampleFixtureState;

TEST(FixtureSnapshot, PublishedElementsAreLinesInIndexOrder) {
    // Declared before the desktop, so it is destroyed after it.
    testing::ScopedFixtureRuntime runtime;
    runtime.publish(sampleFixtureState());
    testing::ScopedSimDesktop desktop(testing::fixtureDesktopJSON);
    AppSnapshot snapshot = desktop.snapshotOf(77);
    // Fixture lines differ from those of a walked tree: raw AX role names, four spaces rather than
    // a tab, and a frame on each element. The closing sentence names the focused element by index
    // and role only.
    EXPECT_EQ(snapshot.renderedText(),
              "App=TactoryFixture (pid 77)\n"
              "Window: \"TactoryFixture\", App: TactoryFixture.\n"
              "0 AXWindow TactoryFixture ID: fixture-window Secondary Actions: AXRaise Frame: x=0, y=0, w=640, h=480\n"
              "    1 AXTextField Name (focused) ID: fixture-input Value: hi Frame: x=20, y=80, w=200, h=24\n"
              "    2 AXButton Increment ID: fixture-button-increment Value: 0 Frame: x=20, y=40, w=100, h=30\n"
              "    3 AXGroup Drag pad ID: fixture-drag-pad Frame: x=20, y=120, w=300, h=200\n"
              "    4 AXImage ID: fixture-badge Frame: x=40, y=140, w=20, h=20\n"
              "    5 AXList Rows ID: fixture-list Value: rows 1-10 of 40 Secondary Actions: AXScrollDownByPage Frame: x=340, y=40, w=280, h=300\n"
              "    6 AXStaticText Value: Decoration Frame: x=400, y=400, w=100, h=20\n"
              "\n"
              "The focused UI element is 1 AXTextField.");
    EXPECT_EQ(snapshot.mode, SnapshotMode::fixture);
    // These bounds are in screen coordinates, while the window's own line says x=0, y=0: element
    // frames are relative to the window.
    EXPECT_EQ(snapshot.windowBounds, (Rect{{100, 50}, {640, 480}}));
    EXPECT_EQ(snapshot.targetWindowID, std::nullopt);
    EXPECT_EQ(snapshot.targetWindowLayer, std::nullopt);
    EXPECT_EQ(snapshot.screenshotPNGData, std::nullopt);
    // The focus is known only as text. The state holds identifiers, not accessibility elements, so
    // this stays empty here, as does the element of each record checked below.
    EXPECT_EQ(snapshot.focusedElement, std::nullopt);

    ASSERT_EQ(snapshot.elements.size(), 7u);
    const ElementRecord& list = *snapshot.elements.at(5);
    EXPECT_EQ(list.identifier, "fixture-list");
    EXPECT_EQ(list.element, std::nullopt);
    EXPECT_EQ(list.localFrame, (Rect{{340, 40}, {280, 300}}));
    EXPECT_EQ(list.role, "AXList");
    EXPECT_EQ(list.rawActions, std::vector<std::string>{"AXScrollDownByPage"});
    // Action names are not shortened in this mode, so both lists hold AXScrollDownByPage.
    EXPECT_EQ(list.prettyActions, list.rawActions);
    EXPECT_FALSE(list.isSyntheticText);
    EXPECT_EQ(snapshot.elements.at(6)->identifier, std::nullopt);
}

TEST(FixtureSnapshot, EqualIndexesKeepThePublishedOrderAndOutsideTextsStayOnOneLine) {
    FixtureAppState state;
    state.windowTitle = "T";
    state.focusedIdentifier = "b";
    // The window is published last but has index 0, so it must move to the front, while b and a
    // share index 7 and must keep their order. The line feed and carriage return come from outside
    // and would break the one-line rule unless escaped. The negative width is shown as it is.
    state.elements = {
        {"b", 7, "AXButton", "two\nlines", std::nullopt, {}, {0, 0, 1, 1}},
        {"a", 7, "AXButton", std::nullopt, "x\ry", {}, {0, 0, 1, 1}},
        {"c", 0, "AXWindow", std::nullopt, std::nullopt, {}, {0, 0, -4, 2}},
    };
    AppSnapshot snapshot = buildFixtureSnapshot(RunningAppDescriptor{"TactoryFixture", std::nullopt, 1, {}}, state);
    EXPECT_EQ(snapshot.treeLines, (std::vector<std::string>{
                                      "0 AXWindow ID: c Frame: x=0, y=0, w=-4, h=2",
                                      "    7 AXButton two\\nlines (focused) ID: b Frame: x=0, y=0, w=1, h=1",
                                      "    7 AXButton ID: a Value: x\\ry Frame: x=0, y=0, w=1, h=1",
                                  }));
    EXPECT_EQ(snapshot.focusedSummary, "7 AXButton");
    // Records are looked up by index, so of two elements with index 7 the later one, a, is found,
    // although both have a line.
    EXPECT_EQ(snapshot.elements.at(7)->identifier, "a");
}

TEST(FixtureSnapshot, WithoutAStateTheFixtureIsWalkedAndABadStateIsAnError) {
    testing::ScopedFixtureRuntime runtime;
    testing::ScopedSimDesktop desktop(testing::fixtureDesktopJSON);
    // Nothing has been published yet, so the same pid is read through accessibility.
    EXPECT_EQ(desktop.snapshotOf(77).mode, SnapshotMode::accessibility);

    runtime.publish(sampleFixtureState());
    // Valid JSON with a wrong type, so the failure comes from reading the field. The temporary
    // stream closes at the end of the statement, which puts the text in the file before the
    // snapshot reads it.
    std::ofstream(runtime.stateFilePath()) << "{\"windowTitle\": []}";
    auto before = desktop.sim().clock().now();
    try {
        desktop.snapshotOf(77);
        // Reached only if nothing was thrown. A present but unreadable state must not fall back to
        // the tree walk.
        ADD_FAILURE() << "a bad state file was read";
    } catch (const ComputerUseError& error) {
        EXPECT_EQ(error.kind(), ComputerUseError::Kind::stateUnavailable);
        EXPECT_EQ(error.payload(), "The fixture state file " + runtime.stateFilePath() +
                                       " could not be read: windowTitle: expected a string, found an array");
    }
    // Four pauses of 0.05 s between the five attempts, on the desktop's clock.
    EXPECT_EQ(desktop.sim().clock().now() - before, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace tactory
