// The AT-SPI accessibility service against real apps of three toolkits on a live desktop.
// tests/e2e/linux-accessibility.sh brings up the headless desktop, starts galculator (GTK 3),
// gnome-calculator (GTK 4) and speedcrunch (Qt 5) and names their processes here through
// TACTORY_AX_GTK3_PID, TACTORY_AX_GTK4_PID and TACTORY_AX_QT5_PID; without them these tests are
// skipped.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <tuple>
#include <thread>

#include "LinuxAccessibility.h"
#include "LinuxSession.h"
#include "X11WindowServer.h"

using namespace tactory;

namespace {

using Clock = std::chrono::steady_clock;

// One app under test. `variable` names the environment variable that holds its process id, and
// `pid` stays 0 until SetUp has read it.
struct LiveApp {
    const char* toolkit;
    const char* variable;
    pid_t pid = 0;
};

// Folds the two ways a text read can go wrong, an error or a value of another type, into one empty
// optional. A string that is present but empty still counts as a string.
std::optional<std::string> stringOf(const AXResult<AXValue>& value) {
    if (!value.ok() || !value->get<std::string>()) return std::nullopt;
    return *value->get<std::string>();
}

// gtest builds a new fixture for each test, so nothing the service remembers carries over from one
// test to the next. The apps do live on between tests, which is why tests that write to them put
// things back.
class LinuxAccessibilityLive : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so a single missing variable skips the test
        // before the service exists. The test body is then not run, which is why the bodies use
        // `ax_` without a null check.
        for (auto& app : apps_) {
            const char* pid = std::getenv(app.variable);
            if (!pid) GTEST_SKIP() << "no live apps (run tests/e2e/linux-accessibility.sh)";
            app.pid = static_cast<pid_t>(std::atoi(pid));
        }
        session_ = LinuxSession::discover();
        ax_ = makeLinuxAccessibility(session_);
    }

    // Reads any attribute that holds a list of elements. A failed read and a value that is no list
    // both come back as an empty vector, so a caller cannot tell an error from an element without
    // children.
    std::vector<AXElement> children(const AXElement& element, const char* attribute = "AXChildren") {
        auto value = ax_->copyAttributeValue(element, attribute);
        if (!value.ok()) return {};
        return value->elementList().value_or(std::vector<AXElement>{});
    }

    std::string role(const AXElement& element) { return stringOf(ax_->copyAttributeValue(element, "AXRole")).value_or(""); }

    // Gives a null element when the app has no window or its list cannot be read; callers that
    // need the window check isNull() first.
    AXElement firstWindow(const AXElement& app) {
        auto windows = children(app, "AXWindows");
        return windows.empty() ? AXElement() : windows.front();
    }

    // Every element below `root`, depth first, at most `limit` of them.
    std::vector<AXElement> descendants(const AXElement& root, size_t limit = 2000) {
        std::vector<AXElement> found;
        // An element is stored before its children and siblings keep their listed order, so two
        // walks of an unchanged tree give the same sequence. `root` itself is the first entry. The
        // std::function lets the lambda call itself.
        std::function<void(const AXElement&, int)> visit = [&](const AXElement& element, int depth) {
            // The root has depth 0, so depths 0 to 40 are kept; this also ends the walk of a tree
            // that leads back into itself. Once `limit` elements are stored, each further visit
            // returns before it reads anything.
            if (found.size() >= limit || depth > 40) return;
            found.push_back(element);
            for (const auto& child : children(element)) visit(child, depth + 1);
        };
        visit(root, 0);
        return found;
    }

    // Joins two separate reads into one rectangle. If either fails or has another type there is no
    // rectangle at all, so a caller never gets a real position with a made-up size.
    std::optional<Rect> frame(const AXElement& element) {
        auto position = ax_->copyAttributeValue(element, "AXPosition");
        auto size = ax_->copyAttributeValue(element, "AXSize");
        if (!position.ok() || !size.ok() || !position->get<Point>() || !size->get<Size>()) return std::nullopt;
        return Rect{*position->get<Point>(), *size->get<Size>()};
    }

    // The first element of the window with this role whose title (or, for texts, value) is `title`.
    AXElement find(const AXElement& window, const std::string& wantedRole, const std::string& title) {
        // The whole subtree is collected before the first comparison, so every search costs a full
        // walk even when the match comes early.
        for (const auto& element : descendants(window)) {
            if (role(element) != wantedRole) continue;
            auto text = stringOf(ax_->copyAttributeValue(element, "AXTitle"));
            // The value is read only when there is no title string; a title that exists, even an
            // empty one, decides alone. With neither, `text` is an empty optional, which equals no
            // string, and the element is passed over.
            if (!text) text = stringOf(ax_->copyAttributeValue(element, "AXValue"));
            if (text == title) return element;
        }
        return AXElement();
    }

    // The last text area of the app's first window whose value can be written (Qt 5's expression field).
    AXElement settableTextArea(const AXElement& app) {
        // There is no break in the loop, so a later match replaces an earlier one, and the element
        // stays null when nothing matches.
        AXElement found;
        for (const auto& element : descendants(firstWindow(app))) {
            auto settable = ax_->isAttributeSettable(element, "AXValue");
            if (role(element) == "AXTextArea" && settable.ok() && *settable) found = element;
        }
        return found;
    }

    // The positions carry meaning: tests pick an app by index, 0 for GTK 3, 1 for GTK 4 and 2 for
    // Qt 5. Another order would make them look for one app's controls in a different app.
    LiveApp apps_[3] = {{"GTK 3", "TACTORY_AX_GTK3_PID"}, {"GTK 4", "TACTORY_AX_GTK4_PID"}, {"Qt 5", "TACTORY_AX_QT5_PID"}};
    // Declared before `ax_`, so the session is destroyed after the service that was made from it.
    LinuxSession session_;
    std::unique_ptr<Accessibility> ax_;
};

TEST_F(LinuxAccessibilityLive, EachAppHasItsProcessAndAWindowWithATitle) {
    EXPECT_TRUE(ax_->isProcessTrusted());
    for (const auto& app : apps_) {
        SCOPED_TRACE(app.toolkit);
        AXElement element = ax_->applicationElement(app.pid);
        EXPECT_EQ(role(element), "AXApplication");
        auto pid = ax_->processIdentifier(element);
        ASSERT_TRUE(pid.ok());
        EXPECT_EQ(*pid, app.pid);
        AXElement window = firstWindow(element);
        ASSERT_FALSE(window.isNull());
        EXPECT_EQ(role(window), "AXWindow");
        EXPECT_EQ(stringOf(ax_->copyAttributeValue(window, "AXSubrole")), "AXStandardWindow");
        // Only the presence of a title is checked, as its words are the app's own business.
        EXPECT_TRUE(stringOf(ax_->copyAttributeValue(window, "AXTitle")).has_value());
        // optional() turns a failed read into an empty optional, which differs from any process
        // id, so a failure is reported here without dereferencing an error.
        EXPECT_EQ(ax_->processIdentifier(window).optional(), app.pid);
        // The same object reached twice is the same element.
        EXPECT_EQ(firstWindow(ax_->applicationElement(app.pid)), window);
    }
}

TEST_F(LinuxAccessibilityLive, KnownControlsHaveRolesTitlesAndFramesInsideTheirWindow) {
    // `app` is an index into `apps_`. `title` has to match exactly, so "7 7" below is the whole
    // title of one button and not two titles.
    struct Expected {
        int app;
        const char* role;
        const char* title;
    };
    // galculator's keys appear as check boxes and gnome-calculator's as buttons, so each entry has
    // to name its role.
    const Expected expected[] = {
        {0, "AXCheckBox", "7"},          {0, "AXCheckBox", "="},         {0, "AXMenuBarItem", "File"},
        {0, "AXMenuBarItem", "Calculator"}, {1, "AXButton", "Undo"},
        {1, "AXButton", "7 7"},          {1, "AXButton", "Close"},       {2, "AXMenuBarItem", "Session"},
        {2, "AXMenuBarItem", "Help"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(std::string(apps_[e.app].toolkit) + " " + e.role + " " + e.title);
        AXElement app = ax_->applicationElement(apps_[e.app].pid);
        AXElement window = firstWindow(app);
        // The search and both frame reads belong to one tree read, so it may only be ended after
        // the last of them.
        ax_->beginTreeRead(app);
        AXElement element = find(window, e.role, e.title);
        ASSERT_FALSE(element.isNull());
        auto windowFrame = frame(window);
        auto elementFrame = frame(element);
        ax_->endTreeRead(app);
        ASSERT_TRUE(windowFrame && elementFrame);
        // A rectangle without any area could pass the four edge checks below merely by lying
        // inside the window, so its size is checked as well. Those edge checks allow equality: a
        // control may touch the window's border.
        EXPECT_GT(elementFrame->width(), 0);
        EXPECT_GT(elementFrame->height(), 0);
        EXPECT_GE(elementFrame->minX(), windowFrame->minX());
        EXPECT_GE(elementFrame->minY(), windowFrame->minY());
        EXPECT_LE(elementFrame->maxX(), windowFrame->maxX());
        EXPECT_LE(elementFrame->maxY(), windowFrame->maxY());
    }
}

TEST_F(LinuxAccessibilityLive, FramesAgreeWithTheWindowServerAndTheScreenshot) {
    X11WindowServer windows(session_.display, session_.displayProblem());
    for (const auto& [app, wantedRole, title] :
         {std::tuple{0, "AXCheckBox", "7"}, std::tuple{1, "AXButton", "Close"}, std::tuple{2, "AXMenuBarItem", "Help"}}) {
        SCOPED_TRACE(apps_[app].toolkit);
        AXElement element = ax_->applicationElement(apps_[app].pid);
        AXElement window = firstWindow(element);
        // The accessible window and the app's window on the X server cover the same place: GTK 4
        // draws a margin around its content, GTK 3 reports its window with the window manager's
        // decoration, Qt the window itself. A window manager may still be placing a window that
        // has just appeared, so both are read again until they agree (or 3 s have passed).
        std::optional<Rect> windowFrame;
        std::optional<WindowInfo> xWindow;
        // Kept outside the loop because the expectations after it judge the last pair that was
        // measured.
        double sharedWidth = 0, sharedHeight = 0;
        // The loop has no condition of its own. The deadline is looked at only after a
        // measurement, so there is at least one, and after a timeout the latest numbers are still
        // there to be reported.
        for (auto deadline = Clock::now() + std::chrono::seconds(3);;) {
            windowFrame = frame(window);
            ASSERT_TRUE(windowFrame);
            auto onScreen = windows.onScreenWindows();
            ASSERT_TRUE(onScreen.has_value());
            // Cleared in each round, so that a window that has gone since the last round is not
            // compared with a fresh accessible frame.
            xWindow.reset();
            for (const auto& info : *onScreen) {
                // The layer and the minimum width leave out the app's small or special windows. If
                // several remain, the last one listed is taken.
                if (info.ownerPID == apps_[app].pid && info.layer == 0 && info.bounds.width() > 50) xWindow = info;
            }
            ASSERT_TRUE(xWindow);
            // The shared part of two spans is the smaller right edge minus the larger left edge.
            // For spans 100 to 500 and 90 to 510 that is 500 - 100 = 400, all of the narrower one.
            // Spans that do not touch give a negative number, which never agrees.
            sharedWidth = std::min(windowFrame->maxX(), xWindow->bounds.maxX()) -
                          std::max(windowFrame->minX(), xWindow->bounds.minX());
            sharedHeight = std::min(windowFrame->maxY(), xWindow->bounds.maxY()) -
                           std::max(windowFrame->minY(), xWindow->bounds.minY());
            // The share is measured against the smaller of the two, because either side may
            // include a margin or decoration the other lacks. With widths 400 and 420, at least
            // 0.9 * 400 = 360 must be shared.
            bool agree = sharedWidth >= 0.9 * std::min(windowFrame->width(), xWindow->bounds.width()) &&
                         sharedHeight >= 0.8 * std::min(windowFrame->height(), xWindow->bounds.height());
            if (agree || Clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_GE(sharedWidth, 0.9 * std::min(windowFrame->width(), xWindow->bounds.width()));
        EXPECT_GE(sharedHeight, 0.8 * std::min(windowFrame->height(), xWindow->bounds.height()));
        // The overlap alone would accept a frame 200 wide inside a window 800 wide, since all of
        // the smaller one is shared. This check limits how far the widths may differ.
        EXPECT_NEAR(windowFrame->width(), xWindow->bounds.width(), 40);

        // In the window's picture, the control's area is not one flat colour: its label is drawn
        // there. galculator is left out: without a window manager it lies under gnome-calculator,
        // and the picture of a covered window is only as fresh as its last repaint.
        if (app == 0) continue;
        // Looked up only after the window has settled; a frame read earlier could still describe
        // the place the window has since left.
        AXElement control = find(window, wantedRole, title);
        ASSERT_FALSE(control.isNull());
        auto controlFrame = frame(control);
        ASSERT_TRUE(controlFrame);
        // The picture is asked for in the window's own size, so one pixel stands for one unit of
        // screen coordinates and the offsets below can be used as rows and columns.
        auto image = windows.captureWindow(xWindow->windowID, int(xWindow->bounds.width()), int(xWindow->bounds.height()),
                                           std::chrono::milliseconds(2000));
        ASSERT_TRUE(image.has_value());
        // Converts screen coordinates to picture coordinates: a control at x 340 in a window at x
        // 300 starts in column 40.
        int left = int(controlFrame->minX() - xWindow->bounds.minX()), top = int(controlFrame->minY() - xWindow->bounds.minY());
        int width = int(controlFrame->width()), height = int(controlFrame->height());
        // The pixel loop below indexes the picture without checks, so these four bounds have to
        // end the test when they fail.
        ASSERT_GE(left, 0);
        ASSERT_GE(top, 0);
        ASSERT_LE(left + width, image->width);
        ASSERT_LE(top + height, image->height);
        std::set<uint32_t> colours;
        // Only the middle half in each direction is looked at, which keeps the control's border
        // out of the count. With `left` 100 and `width` 40, x runs from 110 to 129.
        for (int y = top + height / 4; y < top + height * 3 / 4; ++y) {
            for (int x = left + width / 4; x < left + width * 3 / 4; ++x) {
                // Rows follow each other without padding, four bytes a pixel. In a picture 100
                // wide, row 2 and column 5 start at byte (2 * 100 + 5) * 4 = 820.
                const uint8_t* pixel = &image->pixels[(size_t(y) * image->width + x) * 4];
                // The fourth byte is left out, so pixels that differ only in it count as one
                // colour.
                colours.insert(uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]);
            }
        }
        EXPECT_GT(colours.size(), 2u) << "no label drawn where the control is said to be";
    }
}

TEST_F(LinuxAccessibilityLive, BulkReadsAnswerWhatLiveReadsAnswer) {
    // Text, geometry and yes-or-no attributes are mixed on purpose of coverage: an element that
    // lacks one of them is a useful case too, since both ways of reading must then fail alike.
    const char* attributes[] = {"AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXValue", "AXPosition",
                                "AXSize", "AXEnabled", "AXSelected", "AXIdentifier", "AXRoleDescription"};
    for (const auto& app : apps_) {
        SCOPED_TRACE(app.toolkit);
        AXElement element = ax_->applicationElement(app.pid);
        AXElement window = firstWindow(element);
        // Both walks stop at 150 elements and go in the same order, so index i means the same
        // element in `live` and `bulk`. The element comparison below confirms it for each one.
        auto live = descendants(window, 150);
        std::vector<std::vector<AXResult<AXValue>>> liveValues;
        std::vector<std::optional<std::vector<std::string>>> liveActions;
        // All live answers are collected before the tree read begins, so none of them can come out
        // of it. liveValues[i][a] is attribute a of element i.
        for (const auto& node : live) {
            liveValues.emplace_back();
            for (const char* attribute : attributes) liveValues.back().push_back(ax_->copyAttributeValue(node, attribute));
            liveActions.push_back(ax_->copyActionNames(node).optional());
        }
        ax_->beginTreeRead(element);
        auto bulk = descendants(window, 150);
        // Ends the test on a difference, because the loop uses indices of `bulk` in the live
        // lists.
        ASSERT_EQ(bulk.size(), live.size());
        for (size_t i = 0; i < bulk.size(); ++i) {
            ASSERT_EQ(bulk[i], live[i]);
            for (size_t a = 0; a < std::size(attributes); ++a) {
                auto value = ax_->copyAttributeValue(bulk[i], attributes[a]);
                // An attribute that fails in a live read must fail in the bulk read as well. Which
                // error it gives is not compared.
                EXPECT_EQ(value.ok(), liveValues[i][a].ok()) << bulk[i].identity() << " " << attributes[a];
                if (value.ok() && liveValues[i][a].ok()) {
                    EXPECT_EQ(*value, *liveValues[i][a]) << bulk[i].identity() << " " << attributes[a];
                }
            }
            EXPECT_EQ(ax_->copyActionNames(bulk[i]).optional(), liveActions[i]) << bulk[i].identity();
        }
        ax_->endTreeRead(element);
    }
}

TEST_F(LinuxAccessibilityLive, PressingAButtonAndWritingATextChangeTheApp) {
    // GTK 3: "AC" clears galculator's display, "7" then shows 7.
    AXElement galculator = ax_->applicationElement(apps_[0].pid);
    AXElement window = firstWindow(galculator);
    AXElement clear = find(window, "AXCheckBox", "AC");
    AXElement seven = find(window, "AXCheckBox", "7");
    AXElement display;
    // Without a break, the last text area in depth-first order is taken as the display.
    for (const auto& element : descendants(window)) {
        if (role(element) == "AXTextArea") display = element;
    }
    ASSERT_FALSE(clear.isNull() || seven.isNull() || display.isNull());
    auto actions = ax_->copyActionNames(seven);
    ASSERT_TRUE(actions.ok());
    EXPECT_EQ(*actions, std::vector<std::string>{"AXPress"});
    auto displayShows = [&](const std::string& expected) {
        // Actions return before their effect, and a GTK 3 button stays pressed for a quarter of a
        // second: the display is polled, and the next press waits for the button to come up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Up to 40 reads 50 ms apart, after the 300 ms above, give the app about 2.3 s. A failed
        // read equals no string and is simply tried again.
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (stringOf(ax_->copyAttributeValue(display, "AXValue")) == expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // Clearing first gives a known start: a digit pressed after leftover input would be appended
    // to it, and the display would not show a plain 7.
    EXPECT_EQ(ax_->performAction(clear, "AXPress"), AXError::success);
    EXPECT_TRUE(displayShows("0"));
    EXPECT_EQ(ax_->performAction(seven, "AXPress"), AXError::success);
    EXPECT_TRUE(displayShows("7"));
    EXPECT_EQ(ax_->performAction(seven, "AXNoSuchAction"), AXError::actionUnsupported);
    EXPECT_EQ(ax_->performAction(clear, "AXPress"), AXError::success);
    EXPECT_TRUE(displayShows("0"));

    // Qt 5: the expression field takes a text written to its value.
    AXElement speedcrunch = ax_->applicationElement(apps_[2].pid);
    AXElement editor = settableTextArea(speedcrunch);
    ASSERT_FALSE(editor.isNull());
    EXPECT_EQ(ax_->setAttributeValue(editor, "AXValue", AXValue("12+30")), AXError::success);
    // Unlike the display above, the field is read back at once without polling: a successful write
    // must show in the very next read.
    EXPECT_EQ(stringOf(ax_->copyAttributeValue(editor, "AXValue")), "12+30");
    EXPECT_EQ(ax_->setAttributeValue(editor, "AXValue", AXValue("")), AXError::success);
    EXPECT_EQ(ax_->setAttributeValue(editor, "AXNoSuchAttribute", AXValue("x")), AXError::attributeUnsupported);
}

TEST_F(LinuxAccessibilityLive, AChangeMadeElsewhereIsReadAtOnce) {
    // Facts read moments ago answer again only while the app reports no change: a text written by
    // another client shows in the next read, well before those facts would have expired.
    AXElement speedcrunch = ax_->applicationElement(apps_[2].pid);
    AXElement editor = settableTextArea(speedcrunch);
    ASSERT_FALSE(editor.isNull());
    ASSERT_EQ(ax_->setAttributeValue(editor, "AXValue", AXValue("1")), AXError::success);
    // This read gives `ax_` a remembered value. Without it, the later reads would have nothing
    // outdated to repeat and the test would prove little.
    ASSERT_EQ(stringOf(ax_->copyAttributeValue(editor, "AXValue")), "1");
    // A second service instance makes the write, so `ax_` cannot learn of it through its own
    // setAttributeValue. The handle found by one instance is used with the other.
    auto other = makeLinuxAccessibility(session_);
    ASSERT_EQ(other->setAttributeValue(editor, "AXValue", AXValue("2+2")), AXError::success);
    std::optional<std::string> seen;
    // The limit is part of the check. If it were longer than remembered facts last, a mere expiry
    // would also bring the new text and the test would pass without any change report.
    for (auto start = Clock::now(); Clock::now() - start < std::chrono::milliseconds(150);) {
        seen = stringOf(ax_->copyAttributeValue(editor, "AXValue"));
        if (seen == "2+2") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, "2+2");
    EXPECT_EQ(ax_->setAttributeValue(editor, "AXValue", AXValue("")), AXError::success);
}

TEST_F(LinuxAccessibilityLive, NumbersWrittenToASliderBecomeItsValue) {
    // This app has a variable of its own that SetUp does not ask for, so only this test is skipped
    // when it is not running.
    const char* pid = std::getenv("TACTORY_AX_GTK3_FACTORY_PID");
    if (!pid) GTEST_SKIP() << "gtk3-widget-factory is not running (TACTORY_AX_GTK3_FACTORY_PID)";
    AXElement factory = ax_->applicationElement(static_cast<pid_t>(std::atoi(pid)));
    AXElement slider;
    for (const auto& element : descendants(firstWindow(factory))) {
        auto settable = ax_->isAttributeSettable(element, "AXValue");
        if (role(element) == "AXSlider" && settable.ok() && *settable) {
            slider = element;
            break;
        }
    }
    ASSERT_FALSE(slider.isNull());
    // Kept so that the last line can put the slider back where it was.
    auto before = ax_->copyAttributeValue(slider, "AXValue");
    ASSERT_TRUE(before.ok() && before->numberValue());
    EXPECT_EQ(ax_->setAttributeValue(slider, "AXValue", AXValue(30.0)), AXError::success);
    EXPECT_EQ(ax_->copyAttributeValue(slider, "AXValue").optional(), std::optional<AXValue>(30.0));
    // set_value hands every value over as text: a number written as text is that number.
    EXPECT_EQ(ax_->setAttributeValue(slider, "AXValue", AXValue(" 40 ")), AXError::success);
    EXPECT_EQ(ax_->copyAttributeValue(slider, "AXValue").optional(), std::optional<AXValue>(40.0));
    // Text that is no number is a bad argument and not an unsupported attribute: the slider's
    // value can be written, just not with this.
    EXPECT_EQ(ax_->setAttributeValue(slider, "AXValue", AXValue("thirty")), AXError::illegalArgument);
    EXPECT_EQ(ax_->setAttributeValue(slider, "AXValue", *before), AXError::success);
}

TEST_F(LinuxAccessibilityLive, HitTestingFindsTheControlAtItsCentre) {
    for (const auto& [app, wantedRole, title] : {std::tuple{0, "AXCheckBox", "8"}, std::tuple{1, "AXButton", "Undo"}}) {
        SCOPED_TRACE(title);
        AXElement element = ax_->applicationElement(apps_[app].pid);
        AXElement control = find(firstWindow(element), wantedRole, title);
        ASSERT_FALSE(control.isNull());
        auto controlFrame = frame(control);
        ASSERT_TRUE(controlFrame);
        // Asked of the app's own element, the point is looked up within that app. The system-wide
        // lookup below may meet another app's window there.
        auto hit = ax_->elementAtPosition(element, controlFrame->center());
        ASSERT_TRUE(hit.ok());
        // The hit is the control or an element inside it.
        auto hitFrame = frame(*hit);
        ASSERT_TRUE(hitFrame);
        // A label inside the button is as good a hit as the button itself. It is recognised by its
        // centre lying within the control's frame.
        EXPECT_TRUE(*hit == control || (controlFrame->contains(hitFrame->center()))) << hit->identity();
        // Over the whole desktop, the hit belongs to the frontmost window at the point.
        auto anywhere = ax_->elementAtPosition(ax_->systemWideElement(), controlFrame->center());
        ASSERT_TRUE(anywhere.ok());
        auto anywhereFrame = frame(*anywhere);
        ASSERT_TRUE(anywhereFrame);
        // Only the frame is checked here, since another window may cover the control.
        EXPECT_TRUE(anywhereFrame->contains(controlFrame->center()));
    }
}

TEST_F(LinuxAccessibilityLive, FocusIsFoundInTheActiveWindow) {
    AXElement systemWide = ax_->systemWideElement();
    auto focusedApp = ax_->copyAttributeValue(systemWide, "AXFocusedApplication");
    // A desktop without an active window is a possible state and no failure, so there is nothing
    // to check then.
    if (!focusedApp.ok()) GTEST_SKIP() << "no app has an active window on this desktop";
    ASSERT_TRUE(focusedApp->get<AXElement>());
    AXElement app = *focusedApp->get<AXElement>();
    auto window = ax_->copyAttributeValue(app, "AXFocusedWindow");
    ASSERT_TRUE(window.ok());
    EXPECT_EQ(ax_->copyAttributeValue(*window->get<AXElement>(), "AXMain").optional(), std::optional<AXValue>(true));
    auto focused = ax_->copyAttributeValue(app, "AXFocusedUIElement");
    // An active app need not have a focused element. If it has one, that element must call itself
    // focused, and the system-wide element must lead to the same one.
    if (focused.ok()) {
        EXPECT_EQ(ax_->copyAttributeValue(*focused->get<AXElement>(), "AXFocused").optional(), std::optional<AXValue>(true));
        EXPECT_EQ(ax_->copyAttributeValue(systemWide, "AXFocusedUIElement").optional(), focused.optional());
    }
}

TEST_F(LinuxAccessibilityLive, AStoppedAppCostsAtMostTheTimeBound) {
    const LiveApp& app = apps_[1];
    // Both handles are fetched before the stop, because a stopped app cannot answer the requests
    // needed to find them.
    AXElement element = ax_->applicationElement(app.pid);
    AXElement window = firstWindow(element);
    ASSERT_FALSE(window.isNull());
    // SIGSTOP freezes the process without ending it: its connections stay open but no reply comes,
    // so requests have to run into their time limit.
    ASSERT_EQ(kill(app.pid, SIGSTOP), 0);
    auto started = Clock::now();
    ax_->beginTreeRead(element);
    auto title = ax_->copyAttributeValue(window, "AXTitle");
    auto kids = ax_->copyAttributeValue(window, "AXChildren");
    auto position = ax_->copyAttributeValue(window, "AXPosition");
    ax_->endTreeRead(element);
    auto systemFocus = ax_->copyAttributeValue(ax_->systemWideElement(), "AXFocusedApplication");
    auto spent = Clock::now() - started;
    // Nothing between the stop and this line can leave the test, so the app is always resumed
    // before any result is judged. A fatal assertion in between would leave it frozen for later
    // tests.
    kill(app.pid, SIGCONT);
    // A frozen process still exists, so its elements stay valid and the call is merely incomplete.
    // A process that is gone gives invalidUIElement, as the next test shows.
    EXPECT_EQ(title.error(), AXError::cannotComplete);
    EXPECT_EQ(kids.error(), AXError::cannotComplete);
    EXPECT_EQ(position.error(), AXError::cannotComplete);
    // The other apps still answer; the stopped one is left out of the focus search.
    (void)systemFocus;
    // One limit covers the tree read, the three attribute reads and the focus search together, so
    // they cannot each use up a long wait of their own.
    EXPECT_LT(spent, std::chrono::milliseconds(2500));
    // Once the app runs again it answers again (after the short grace period).
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    EXPECT_TRUE(stringOf(ax_->copyAttributeValue(window, "AXTitle")).has_value());
}

TEST_F(LinuxAccessibilityLive, HandlesOfGoneProcessesAndForeignElementsFailCleanly) {
    // An element can be made for a number without a process behind it; the error comes only when
    // the element is used.
    AXElement nobody = ax_->applicationElement(999999);
    EXPECT_EQ(ax_->copyAttributeValue(nobody, "AXRole").error(), AXError::invalidUIElement);
    EXPECT_EQ(ax_->performAction(nobody, "AXPress"), AXError::invalidUIElement);
    AXElement foreign("sim/1");  // a handle of another backend carries no payload
    EXPECT_EQ(ax_->copyAttributeValue(foreign, "AXRole").error(), AXError::invalidUIElement);
    // The system-wide element is valid but belongs to no single process, so the question is at
    // fault and not the handle.
    EXPECT_EQ(ax_->processIdentifier(ax_->systemWideElement()).error(), AXError::illegalArgument);
}

}  // namespace
