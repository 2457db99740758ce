// The object at a point as the latest tree read saw it, from the containers the toolkits' own hit
// tests stop at, in the shapes measured on the desktop (Qt 5's main window filler, a GTK 3
// notebook whose page lies outside its tab's frame).

#include "AtspiTreeHitTest.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <map>

namespace tactory {
namespace {

struct Tree {
    std::map<std::string, AtspiNodePtr> nodes;

    // Adds an object under `parent` ("" for none), shown unless `shown` is false.
    void add(const std::string& path, const std::string& parent, uint32_t role, Rect frame, bool shown = true) {
        auto node = std::make_shared<AtspiNode>();
        node->ref = {":1.5", path};
        node->role = role;
        node->fetched = fieldBit(AtspiField::basic) | fieldBit(AtspiField::extents);
        node->extents = frame;
        if (shown) node->states = uint64_t{1} << ATSPI_STATE_SHOWING;
        if (!parent.empty()) {
            node->parent = AtspiRef{":1.5", parent};
            nodes.at(parent)->children.push_back(node->ref);
        }
        nodes[path] = node;
    }
    std::string at(const std::string& from, Point point) {
        auto lookup = [this](const std::string& path) -> AtspiNodePtr {
            auto found = nodes.find(path);
            return found == nodes.end() ? nullptr : found->second;
        };
        auto shown = [](const AtspiNode&, const AtspiNode& child) { return child.hasState(ATSPI_STATE_SHOWING); };
        auto hit = atspiObjectInTreeAt(lookup, {":1.5", from}, point, shown);
        return hit ? hit->path : "";
    }
};

TEST(AtspiTreeHitTest, ContainersAToolkitStopsAtLeadToTheObjectThere) {
    Tree qt;  // speedcrunch: the frame's filler holds both texts, each with a filler of its own inside
    qt.add("frame", "", ATSPI_ROLE_FRAME, {{364, 164}, {640, 480}});
    qt.add("filler", "frame", ATSPI_ROLE_FILLER, {{364, 186}, {640, 458}});
    qt.add("display", "filler", ATSPI_ROLE_TEXT, {{364, 186}, {640, 437}});
    qt.add("displayFiller", "display", ATSPI_ROLE_FILLER, {{364, 186}, {640, 437}});
    qt.add("editor", "filler", ATSPI_ROLE_TEXT, {{364, 623}, {640, 21}});
    qt.add("editorFiller", "editor", ATSPI_ROLE_FILLER, {{364, 623}, {640, 21}});
    qt.add("hiddenBar", "editorFiller", ATSPI_ROLE_SCROLL_BAR, {{0, 0}, {0, 0}}, false);

    Tree gtk;  // gtk3-demo: the notebook's selected page lies below its tab's label; another page is hidden there too
    gtk.add("notebook", "", ATSPI_ROLE_PAGE_TAB_LIST, {{213, 163}, {592, 600}});
    gtk.add("infoTab", "notebook", ATSPI_ROLE_PAGE_TAB, {{213, 163}, {60, 37}});
    gtk.add("infoPane", "infoTab", ATSPI_ROLE_SCROLL_PANE, {{213, 200}, {592, 563}});
    gtk.add("info", "infoPane", ATSPI_ROLE_TEXT, {{213, 200}, {592, 563}});
    gtk.add("sourceTab", "notebook", ATSPI_ROLE_PAGE_TAB, {{273, 163}, {70, 37}}, false);
    gtk.add("sourcePane", "sourceTab", ATSPI_ROLE_SCROLL_PANE, {{213, 200}, {592, 563}}, false);
    gtk.add("source", "sourcePane", ATSPI_ROLE_TEXT, {{213, 200}, {592, 563}}, false);
    gtk.add("button", "notebook", ATSPI_ROLE_PUSH_BUTTON, {{700, 163}, {30, 30}});
    gtk.add("overlap", "notebook", ATSPI_ROLE_PUSH_BUTTON, {{700, 400}, {50, 50}});

    struct Case {
        const char* what;
        Tree& tree;
        std::string from;
        Point point;
        std::string found;
    } cases[] = {
        {"the frame's filler, over the display", qt, "filler", {684, 404}, "display"},
        {"the frame's filler, over the editor", qt, "filler", {684, 633}, "editor"},
        {"a text's own filler stands for the text", qt, "editorFiller", {684, 633}, "editor"},
        {"a text is no container: nothing deeper is looked for", qt, "editor", {684, 633}, ""},
        {"the filler, where nothing is", qt, "filler", {684, 180}, ""},
        {"the tab list, inside the selected page", gtk, "notebook", {509, 300}, "info"},
        {"the tab list, on a tab's label", gtk, "notebook", {230, 170}, "infoTab"},
        {"the tab list, on its own button", gtk, "notebook", {710, 170}, "button"},
        // Of two objects at the point, the one listed later is drawn above.
        {"the tab list, where a button lies above the page", gtk, "notebook", {710, 410}, "overlap"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.tree.at(c.from, c.point), c.found) << c.what;
}

}  // namespace
}  // namespace tactory
