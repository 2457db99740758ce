/*
 * Feeds fixed JSON, byte frames and pixel buffers to the helpers behind the sway window system,
 * with no compositor running. Tree and output replies go in as parsed JSON and come out as window
 * and display lists; the framing tests build a message and take it apart again. The remaining
 * tests cover two calculations: where a window's accessible content starts, and how shared-memory
 * pixels become RGBA. Much of the input is malformed on purpose, since a reply from another
 * process must lead to an empty or clamped result and not to a crash.
 */
#include "SwayTree.h"

#include <gtest/gtest.h>

#include "SwayIpc.h"
#include "SwayWindowSystem.h"
#include "WlrScreencopy.h"

namespace tactory {
namespace {

// A trimmed get_tree reply of sway 1.7: two tiled windows on a workspace (one focused), a floating
// one above them, one on a hidden workspace, an Xwayland window, and the fields sway sets to null.
const char* treeJSON = R"({
  "id": 1, "type": "root", "rect": {"x":0,"y":0,"width":1366,"height":800},
  "nodes": [{
    "id": 3, "type": "output", "name": "HEADLESS-1",
    "nodes": [
      {"id": 4, "type": "workspace", "name": "1",
       "nodes": [
         {"id": 10, "type": "con", "name": "Widget Factory", "pid": 100, "app_id": "gtk3-widget-factory",
          "shell": "xdg_shell", "focused": false, "visible": true,
          "rect": {"x":0,"y":0,"width":683,"height":800}, "window_rect": {"x":2,"y":2,"width":679,"height":796}},
         {"id": 11, "type": "con", "name": "Calculator", "pid": 101, "app_id": "org.gnome.Calculator",
          "shell": "xdg_shell", "focused": true, "visible": true,
          "rect": {"x":683,"y":0,"width":683,"height":800}, "window_rect": {"x":0,"y":0,"width":683,"height":800}}
       ],
       "floating_nodes": [
         {"id": 12, "type": "floating_con", "name": "Palette", "pid": 102, "app_id": null,
          "window_properties": {"class": "XPalette", "instance": "xpalette"}, "shell": "xwayland", "window": 4194305,
          "focused": false, "visible": true,
          "rect": {"x":100,"y":100,"width":300,"height":200}, "window_rect": {"x":0,"y":0,"width":300,"height":200}}
       ]},
      {"id": 5, "type": "workspace", "name": "2",
       "nodes": [
         {"id": 13, "type": "con", "name": "Hidden", "pid": 103, "app_id": "hidden", "shell": "xdg_shell",
          "visible": false, "rect": {"x":0,"y":0,"width":1366,"height":800},
          "window_rect": {"x":0,"y":0,"width":1e300,"height":-5}}
       ]}
    ]}
  ]})";

TEST(SwayTree, ListsWindowsFrontToBackWithTheirContentRectangles) {
    auto windows = swayWindows(nlohmann::json::parse(treeJSON));
    ASSERT_EQ(windows.size(), 4u);
    // Floating above tiled, the focused tiled one next, the hidden workspace's last.
    EXPECT_EQ(windows[0].id, 12u);
    // Window 11 stands after window 10 in the JSON, so document order alone would not put it here:
    // focus moves it ahead of its tiled neighbour.
    EXPECT_EQ(windows[1].id, 11u);
    EXPECT_EQ(windows[2].id, 10u);
    EXPECT_EQ(windows[3].id, 13u);

    // The app_id of an Xwayland window is null in the reply, so the identifier is taken from the
    // class in window_properties.
    EXPECT_EQ(windows[0].appID, "XPalette");
    EXPECT_TRUE(windows[0].xwayland);
    EXPECT_TRUE(windows[0].floating);
    EXPECT_TRUE(windows[1].focused);
    EXPECT_EQ(windows[2].pid, 100);
    EXPECT_EQ(windows[2].title, "Widget Factory");
    // window_rect is relative to rect, so the content starts at 0 + 2, 0 + 2 and keeps the inner
    // size of 679 by 796, not the outer 683 by 800.
    EXPECT_EQ(windows[2].content, (Rect{{2, 2}, {679, 796}}));
    EXPECT_FALSE(windows[3].visible);
    // Out-of-range numbers are clamped, negative sizes are empty.
    EXPECT_EQ(windows[3].content.size.height, 0);
    // The width of 1e300 in the reply is cut to the largest 32-bit signed integer, and the height
    // of -5 above becomes 0.
    EXPECT_EQ(windows[3].content.size.width, 2147483647.0);
}

// The replies go from the wrong top-level type down to wrong field types. At most one window may
// come out, and one whose rect is not an object must have an empty content rectangle.
TEST(SwayTree, MalformedRepliesGiveNoWindowsAndNoCrash) {
    for (const char* text : {"null", "[]", "{}", R"({"nodes": 5})", R"({"nodes": [1, "x", null]})",
                             R"({"nodes": [{"pid": "x", "app_id": 3, "id": -4}]})",
                             R"({"nodes": [{"pid": 5, "app_id": "a", "id": 9, "rect": []}]})"}) {
        SCOPED_TRACE(text);
        auto windows = swayWindows(nlohmann::json::parse(text));
        for (const auto& window : windows) EXPECT_EQ(window.content, Rect{});
        EXPECT_LE(windows.size(), 1u);
    }
    // A thousand nested levels, none of them a window: the walk has to get through or stop at this
    // depth and still return an empty list.
    nlohmann::json deep = nlohmann::json::object();
    for (int i = 0; i < 1000; ++i) deep = nlohmann::json{{"nodes", nlohmann::json::array({deep})}};
    EXPECT_TRUE(swayWindows(deep).empty());
}

// Output A is inactive and dropped, so B comes first. C's scale of -1 is replaced by 1, and its
// focus makes it the primary display. An object in place of the array gives no displays.
TEST(SwayTree, OutputsAreTheActiveOnesWithASaneScale) {
    auto displays = swayOutputs(nlohmann::json::parse(R"([
      {"name":"A","active":false,"rect":{"x":0,"y":0,"width":800,"height":600}},
      {"name":"B","active":true,"scale":2,"rect":{"x":800,"y":0,"width":1366,"height":800}},
      {"name":"C","active":true,"scale":-1,"focused":true,"rect":{"x":0,"y":800,"width":100,"height":100}}
    ])"));
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].frame, (Rect{{800, 0}, {1366, 800}}));
    EXPECT_EQ(displays[0].scale, 2);
    EXPECT_FALSE(displays[0].isPrimary);
    EXPECT_EQ(displays[1].scale, 1);
    EXPECT_TRUE(displays[1].isPrimary);
    EXPECT_TRUE(swayOutputs(nlohmann::json::parse("{}")).empty());
}

TEST(SwayIpcFraming, RoundTripsAndRejectsShortOrForeignFrames) {
    std::string frame = swayIpcFrame(SwayMessage::getTree, "{}");
    // Six bytes of protocol name, four of payload length, four of message type and the two bytes
    // of "{}" make 16.
    ASSERT_EQ(frame.size(), 16u);
    EXPECT_EQ(frame.substr(0, 6), "i3-ipc");
    size_t consumed = 0;
    EXPECT_EQ(swayIpcPayload(frame, SwayMessage::getTree, consumed), std::optional<std::string>("{}"));
    EXPECT_EQ(consumed, 16u);
    // Another type is skipped whole; a cut frame or another protocol is nothing yet.
    EXPECT_FALSE(swayIpcPayload(frame, SwayMessage::getOutputs, consumed));
    EXPECT_EQ(consumed, 16u);
    // With one byte missing, consumed goes back to 0, which tells the caller to keep the buffer
    // and read more. The frame of another type above reported 16, so that it can be dropped whole.
    EXPECT_FALSE(swayIpcPayload(frame.substr(0, 15), SwayMessage::getTree, consumed));
    EXPECT_EQ(consumed, 0u);
    EXPECT_FALSE(swayIpcPayload("HTTP/1.1 200 OK\r\n", SwayMessage::getTree, consumed));
    std::string huge = swayIpcFrame(SwayMessage::getTree, "");
    // Bytes 6 to 9 are the length field. Filled with ones they claim 4294967295 payload bytes
    // where none follow, and adding the header size to that must not wrap around in 32 bits.
    huge[6] = huge[7] = huge[8] = huge[9] = '\xff';
    EXPECT_FALSE(swayIpcPayload(huge, SwayMessage::getTree, consumed));
}

TEST(SwayIpcFraming, AMissingSocketIsAnErrorThatSaysWhere) {
    SwayIpc ipc("/nonexistent/sway-ipc.sock");
    EXPECT_FALSE(ipc.ask(SwayMessage::getTree));
    EXPECT_NE(ipc.error().find("/nonexistent/sway-ipc.sock"), std::string::npos);
    // A Unix socket address on Linux has room for 108 bytes of path, so 200 characters have to be
    // refused.
    SwayIpc tooLong(std::string(200, 'x'));
    EXPECT_FALSE(tooLong.ask(SwayMessage::getTree));
}

// An accessible size larger in both directions is taken as the window plus an even margin. For GTK
// 3, 393 - 341 and 443 - 391 are both 52, so the origin moves back by 26 to (74, 24). If the size
// is equal, smaller or larger in one direction alone, the window's own corner is used.
TEST(WaylandContentOrigin, FollowsEachToolkitsAccessibleSize) {
    Rect window{{100, 50}, {341, 391}};
    struct Case {
        const char* toolkit;
        Size accessible;
        Point origin;
    } cases[] = {
        {"GTK 3 buffer with its shadow", {393, 443}, {74, 24}},
        {"GTK 4 frame", {341, 391}, {100, 50}},
        {"Qt 5 client area, smaller", {335, 361}, {100, 50}},
        {"wider only", {400, 391}, {100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toolkit);
        EXPECT_EQ(waylandContentOrigin(window, c.accessible), c.origin);
    }
}

TEST(WaylandShmToRGBA, ConvertsTheFormatsAndTurnsInvertedRows) {
    // Two rows of one pixel, padded to a stride of 8.
    const uint8_t pixels[] = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0};
    constexpr uint32_t argb = 0, xrgb = 1, abgr = 0x34324241, rgb565 = 0x36314752;
    auto image = waylandShmToRGBA(pixels, sizeof pixels, argb, 1, 2, 8, false);
    ASSERT_TRUE(image);
    // The argb format lies in memory as blue, green, red, alpha, so 1, 2, 3, 4 becomes 3, 2, 1, 4.
    // The four padding bytes of each row must not show up in the result.
    EXPECT_EQ(image->pixels, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
    image = waylandShmToRGBA(pixels, sizeof pixels, xrgb, 1, 2, 8, true);
    ASSERT_TRUE(image);
    // xrgb has no alpha, so the fourth byte is replaced by 255. The last argument marks the rows
    // as bottom-up, which is why the second row comes first.
    EXPECT_EQ(image->pixels, (std::vector<uint8_t>{7, 6, 5, 255, 3, 2, 1, 255}));
    image = waylandShmToRGBA(pixels, sizeof pixels, abgr, 1, 2, 8, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(waylandShmToRGBA(pixels, sizeof pixels, rgb565, 1, 2, 8, false));
    // Two rows with a stride of 8 need 16 bytes and 15 are offered. The next case asks for three
    // pixels a row, 12 bytes, which do not fit the stride.
    EXPECT_FALSE(waylandShmToRGBA(pixels, sizeof pixels - 1, argb, 1, 2, 8, false));
    EXPECT_FALSE(waylandShmToRGBA(pixels, sizeof pixels, argb, 3, 2, 8, false));
}

}  // namespace
}  // namespace tactory
