/*
 * Answers attribute reads for three kinds of element: an object, an app's own object and the
 * system-wide element. Each kind has a table of rows that pair a name with its reader, and a
 * lookup in that table picks the reader to call. Object readers get a node with its basic facts;
 * those that need more ask `readers.reads` for another field and check that field's error first.
 * System-wide reads about focus find the focused app and go on through the app table. The readers
 * share the `AtspiReaders` passed along: its reads, its toolkit quirks and its focus memory.
 */
#include "AtspiAttributes.h"

#include <atspi/atspi-constants.h>

#include "AccessibilityVocabulary.h"
#include "AtspiBus.h"
#include "AtspiFocusMemory.h"
#include "AtspiFocusSearch.h"
#include "AtspiHandles.h"
#include "AtspiNodeFacts.h"
#include "AtspiRoleMapping.h"
#include "AtspiToolkitQuirks.h"
#include "AtspiTreeReads.h"
#include "AtspiWrites.h"

namespace tactory {
namespace {

// An empty string counts as absent: the caller gets `AXError::noValue`, not a success that holds
// "".
AXResult<AXValue> nonEmptyString(const std::string& text) {
    if (text.empty()) return AXError::noValue;
    return AXValue(text);
}

// ---------------------------------------------------------------------------------------------
// Objects

// `node` has its basic facts fetched.
using ObjectRead = AXResult<AXValue> (*)(AtspiReaders&, const AtspiRef&, const AtspiNodePtr& node, std::string_view attribute);
using ObjectListed = bool (*)(const AtspiNode&);

// `atspiObjectAttribute` does not consult `listed` before it calls `read`. A reader can therefore
// run on an object that does not list the attribute, which is why readers such as
// `readWindowState` and `readSelectedText` test the object themselves and answer
// `attributeUnsupported`.
struct ObjectAttribute {
    std::string_view name;
    ObjectListed listed;  // whether the object lists the attribute; null: answered but never listed
    ObjectRead read;
};

// The predicates from here on get the node alone, without readers, so they can judge only by facts
// it already holds: role, states and interfaces. A new one that needs a further field cannot fetch
// it here.
bool always(const AtspiNode&) { return true; }
bool hasSubrole(const AtspiNode& node) { return !atspiRoleInfo(node.role).subrole.empty(); }
bool hasComponent(const AtspiNode& node) { return node.interfaces & AtspiInterface::component; }
// Narrower than `readExpanded`, which also answers for an object that has only the expanded state.
bool isExpandable(const AtspiNode& node) { return node.hasState(ATSPI_STATE_EXPANDABLE); }
bool isWindow(const AtspiNode& node) { return atspiPlainRole(node) == ax::role::window; }
bool isRowContainer(const AtspiNode& node) { return ax::isRowContainerRole(atspiPlainRole(node)); }
bool hasText(const AtspiNode& node) { return node.interfaces & AtspiInterface::text; }
bool isHyperlink(const AtspiNode& node) { return node.interfaces & AtspiInterface::hyperlink; }
bool hasSelection(const AtspiNode& node) { return node.interfaces & AtspiInterface::selection; }

// The seam's role and subrole, with the refinement that depends on the parent: menus and items
// directly in a menu bar are its items (File, Edit, ...).
std::pair<std::string, std::string> roleOf(AtspiReaders& readers, const AtspiNode& node) {
    // The subrole comes from the role's fixed info, the role from `atspiPlainRole`, which looks at
    // the node alone; the parent can only change the role below.
    AtspiRoleInfo info = atspiRoleInfo(node.role);
    std::string role(atspiPlainRole(node));
    std::string subrole(info.subrole);
    // Only menu-like roles pay for the parent lookup, which can take two more reads.
    if (isAtspiMenuLikeRole(node.role)) {
        std::optional<AtspiRef> parentRef = node.parent;
        // The parent is fetched only when the node was read without that field. `has` is what
        // tells "not fetched yet" from "fetched, and there is none"; an empty `parent` alone would
        // not.
        if (!node.has(AtspiField::parent)) parentRef = readers.reads.node(node.ref, fieldBit(AtspiField::parent))->parent;
        // A menu "File" directly in a menu bar becomes a menu bar item, while a submenu whose
        // parent is another menu keeps its plain role.
        if (parentRef && readers.reads.node(*parentRef, fieldBit(AtspiField::basic))->role == ATSPI_ROLE_MENU_BAR) {
            role = ax::role::menuBarItem;
        }
    }
    return {role, subrole};
}

// Goes through `roleOf`, so the menu bar refinement shows here. The tests elsewhere in these
// readers use `atspiPlainRole` and do not see it.
AXResult<AXValue> readRole(AtspiReaders& readers, const AtspiRef&, const AtspiNodePtr& node, std::string_view) {
    return AXValue(roleOf(readers, *node).first);
}

AXResult<AXValue> readSubrole(AtspiReaders& readers, const AtspiRef&, const AtspiNodePtr& node, std::string_view) {
    std::string subrole = roleOf(readers, *node).second;
    if (subrole.empty()) return AXError::noValue;
    return AXValue(subrole);
}

AXResult<AXValue> readRoleDescription(AtspiReaders&, const AtspiRef&, const AtspiNodePtr& node, std::string_view) {
    return AXValue(atspiLocalizedRoleName(node->role));
}

AXResult<AXValue> readTitle(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr& node, std::string_view) {
    // The words of a static text are its value, as everywhere else in this vocabulary.
    if (atspiPlainRole(*node) == ax::role::staticText) return AXError::noValue;
    // The judgement takes the bus name as well as the text, so the same name can be a title in one
    // app and a mere widget class in another.
    if (readers.quirks.nameIsWidgetClass(node->name, ref.bus)) return AXError::noValue;
    return nonEmptyString(node->name);
}

AXResult<AXValue> readDescription(AtspiReaders&, const AtspiRef&, const AtspiNodePtr& node, std::string_view) {
    return nonEmptyString(node->description);
}

// AT-SPI has no help text.
AXResult<AXValue> readHelp(AtspiReaders&, const AtspiRef&, const AtspiNodePtr&, std::string_view) {
    return AXError::noValue;
}

// A page's text holds U+FFFC where a child object sits (a link in a paragraph, a check box in its
// label), one for each in their order: a link gives its words there, anything else nothing.
std::string withEmbeddedObjects(AtspiReaders& readers, const AtspiRef& ref, const std::string& text) {
    // U+FFFC as its three UTF-8 bytes; positions below count bytes, so a match moves on by three.
    static constexpr std::string_view objectReplacement = "\xEF\xBF\xBC";
    // Text without a placeholder returns unchanged before any child is read. It also skips the
    // tidying at the end, so its own doubled blanks stay.
    if (text.find(objectReplacement) == std::string::npos) return text;
    AtspiNodePtr parent = readers.reads.node(ref, fieldBit(AtspiField::children));
    std::vector<AtspiNodePtr> children;
    // Chromium lists the runs of text beside the objects ("static"); they have no character of their own.
    for (const auto& child : readers.reads.nodes(parent->children, fieldBit(AtspiField::basic))) {
        // Leaving these out keeps the pairing by order intact: the n-th placeholder belongs to the
        // n-th child kept here. One extra child would shift the words of the links after it.
        if (child->role != ATSPI_ROLE_STATIC) children.push_back(child);
    }
    std::string result;
    size_t child = 0;
    for (size_t at = 0; at < text.size();) {
        // Copying byte by byte is sound in UTF-8, because the placeholder's first byte cannot
        // occur inside another character. Near the end `compare` sees fewer than three bytes,
        // which cannot match, so the rest is copied as it is.
        if (text.compare(at, objectReplacement.size(), objectReplacement) != 0) {
            result += text[at++];
            continue;
        }
        at += objectReplacement.size();
        // A placeholder beyond the last child adds nothing. The counter below moves on for
        // children that are not links too, or the next link would land in the wrong place.
        if (child < children.size() && children[child]->role == ATSPI_ROLE_LINK) result += children[child]->name;
        ++child;
    }
    // What the objects left: no doubled or trailing blanks.
    std::string tidy;
    for (char c : result) {
        // Because an empty `tidy` also skips the blank, leading blanks go as well. Only the space
        // character is affected; line breaks and tabs stay.
        if (c == ' ' && (tidy.empty() || tidy.back() == ' ')) continue;
        tidy += c;
    }
    while (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
    return tidy;
}

// The order of the cases decides the answer: on/off state first, then a numeric value, then a
// static text's name, then the text itself. An object that fits several gets the first, so a
// toggle that also has text still reads as 0 or 1.
AXResult<AXValue> readValue(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr& basic, std::string_view) {
    AtspiNodePtr node = basic;
    std::string_view role = atspiPlainRole(*node);
    // Toggles and tabs: whether they are on, as 0 or 1.
    if (isAtspiToggleRole(node->role) || node->role == ATSPI_ROLE_PAGE_TAB) {
        // A tab counts as on when selected. A toggle counts as on when either checked or pressed,
        // so a toggle that reports only "pressed" still gives 1.
        bool on = node->role == ATSPI_ROLE_PAGE_TAB ? node->hasState(ATSPI_STATE_SELECTED)
                                                    : node->hasState(ATSPI_STATE_CHECKED) || node->hasState(ATSPI_STATE_PRESSED);
        return AXValue(int64_t(on ? 1 : 0));
    }
    // A failed read returns its error here and does not go on to the text below, so a caller can
    // tell a failure from an object without a value.
    if (atspiReadsCurrentValue(*node)) {
        node = readers.reads.node(ref, fieldBit(AtspiField::value));
        if (node->error(AtspiField::value) != AXError::success) return node->error(AtspiField::value);
        if (!node->currentValue) return AXError::noValue;
        return AXValue(*node->currentValue);
    }
    // Static texts show their words as their value; the name is the text when there is one.
    if (role == ax::role::staticText && !node->name.empty()) return AXValue(node->name);
    // A static text comes this far only when its name is empty; its words are then looked for in
    // its text.
    if (atspiReadsText(*node)) {
        node = readers.reads.node(ref, fieldBit(AtspiField::text));
        if (node->error(AtspiField::text) != AXError::success) return node->error(AtspiField::text);
        // Missing text is treated as empty text, so the cell test below handles both alike.
        std::string text = withEmbeddedObjects(readers, ref, node->text.value_or(""));
        // A cell whose name is its words (Gecko) shows them once, as its title.
        if (role == ax::role::cell && (text.empty() || text == node->name)) return AXError::noValue;
        // Empty text is a real answer here, unlike in `nonEmptyString`: an empty field gives "",
        // so a caller can tell it from an object that has no value at all.
        return AXValue(text);
    }
    return AXError::noValue;
}

// GTK 4 reports only "sensitive" for objects that can be used.
AXResult<AXValue> readEnabled(AtspiReaders&, const AtspiRef&, const AtspiNodePtr& node, std::string_view) {
    // Either state is enough, so an object that reports only one of the two still reads as
    // enabled.
    return AXValue(node->hasState(ATSPI_STATE_ENABLED) || node->hasState(ATSPI_STATE_SENSITIVE));
}

AXResult<AXValue> readFocused(AtspiReaders&, const AtspiRef&, const AtspiNodePtr& node, std::string_view) {
    return AXValue(node->hasState(ATSPI_STATE_FOCUSED));
}

AXResult<AXValue> readSelected(AtspiReaders& readers, const AtspiRef&, const AtspiNodePtr& node, std::string_view) {
    // A menu held open by this process reads as a menu open on screen does.
    return AXValue(node->hasState(ATSPI_STATE_SELECTED) || readers.quirks.holdsOpen(*node));
}

AXResult<AXValue> readExpanded(AtspiReaders&, const AtspiRef&, const AtspiNodePtr& node, std::string_view) {
    // An object that is expanded but not marked expandable still gets an answer. With neither
    // state the attribute does not apply, which is a different reply from "collapsed".
    if (!node->hasState(ATSPI_STATE_EXPANDABLE) && !node->hasState(ATSPI_STATE_EXPANDED)) {
        return AXError::attributeUnsupported;
    }
    return AXValue(node->hasState(ATSPI_STATE_EXPANDED));
}

AXResult<AXValue> readWindowState(AtspiReaders&, const AtspiRef&, const AtspiNodePtr& node, std::string_view attribute) {
    if (!isWindow(*node)) return AXError::attributeUnsupported;
    // Only `minimized` is compared by name; anything else routed to this reader gives the active
    // state. The table sends just `minimized` and `main` here, so a third window attribute needs
    // its own case.
    return AXValue(attribute == ax::attribute::minimized ? node->hasState(ATSPI_STATE_ICONIFIED)
                                                         : node->hasState(ATSPI_STATE_ACTIVE));
}

AXResult<AXValue> readFrame(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr&, std::string_view attribute) {
    // Position, size and frame all come from this one frame, so a correction made in `frameOf`
    // reaches the three alike.
    auto frame = readers.quirks.frameOf(ref);
    if (!frame.ok()) return frame.error();
    if (attribute == ax::attribute::position) return AXValue(frame->origin);
    if (attribute == ax::attribute::size) return AXValue(frame->size);
    return AXValue(*frame);
}

AXResult<AXValue> readParent(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr&, std::string_view) {
    // The basic facts passed in need not include the parent, so it is asked for by its own field.
    // A failed read gives its error; a successful read without a parent gives `noValue`.
    AtspiNodePtr node = readers.reads.node(ref, fieldBit(AtspiField::parent));
    if (node->error(AtspiField::parent) != AXError::success) return node->error(AtspiField::parent);
    if (!node->parent) return AXError::noValue;
    return AXValue(atspiElement(*node->parent));
}

// Serves both `window` and `topLevelUIElement`, so the two give the same element.
AXResult<AXValue> readTopLevel(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr&, std::string_view) {
    auto top = readers.quirks.topLevelOf(ref);
    if (!top) return AXError::noValue;
    return AXValue(atspiElement(*top));
}

AXResult<AXValue> readChildren(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr&, std::string_view) {
    AtspiNodePtr node = readers.reads.node(ref, fieldBit(AtspiField::children));
    if (node->error(AtspiField::children) != AXError::success) return node->error(AtspiField::children);
    // The list passes through the quirks here, while `readRowChildren` and `readAppChildren` use
    // the children as they were read. The two can therefore differ for the same object.
    return atspiElementList(readers.quirks.shownChildren(*node));
}

// The rows (children that are rows) or the visible children of a list, table or outline.
AXResult<AXValue> readRowChildren(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr& basic,
                                  std::string_view attribute) {
    // The read comes before the container test, so an object whose children cannot be read reports
    // that error and not `attributeUnsupported`.
    AtspiNodePtr node = readers.reads.node(ref, fieldBit(AtspiField::children));
    if (node->error(AtspiField::children) != AXError::success) return node->error(AtspiField::children);
    if (!isRowContainer(*basic)) return AXError::attributeUnsupported;
    std::vector<AtspiRef> chosen;
    for (const auto& child : readers.reads.nodes(node->children, fieldBit(AtspiField::basic))) {
        // A child that cannot be read, for example one that has just gone away, is left out and
        // does not fail the whole list.
        if (child->error(AtspiField::basic) != AXError::success) continue;
        // `rows` chooses by what the child is, `visibleChildren` by whether it is showing: a row
        // scrolled out of view can be in the first list and not in the second.
        bool wanted = attribute == ax::attribute::rows ? isAtspiRow(*child) : isAtspiShowing(*child);
        if (wanted) chosen.push_back(child->ref);
    }
    return atspiElementList(chosen);
}

AXResult<AXValue> readIdentifier(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr&, std::string_view) {
    // With an active cache for this bus and no identifiers published by the app, the answer is
    // known without a fetch. Both conditions are needed: without an active cache the object itself
    // is asked.
    if (readers.reads.activeCache(ref.bus) && !readers.quirks.publishesIdentifiers(ref.bus)) return AXError::noValue;
    AtspiNodePtr node = readers.reads.node(ref, fieldBit(AtspiField::identifier));
    if (node->error(AtspiField::identifier) != AXError::success) return node->error(AtspiField::identifier);
    if (!node->identifier) return AXError::noValue;
    return AXValue(*node->identifier);
}

AXResult<AXValue> readURL(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr&, std::string_view) {
    AtspiNodePtr node = readers.reads.node(ref, fieldBit(AtspiField::url));
    if (node->error(AtspiField::url) != AXError::success) return node->error(AtspiField::url);
    if (!node->url) return AXError::noValue;
    // Wrapped in `AXURL` so that the value carries its type and is not taken for plain text.
    return AXValue(AXURL{*node->url});
}

AXResult<AXValue> readPlaceholder(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr& basic, std::string_view) {
    // Only text fields show a placeholder; labels have the Text interface too.
    if (!hasText(*basic) || !ax::isTextEntryRole(atspiPlainRole(*basic))) return AXError::attributeUnsupported;
    AtspiNodePtr node = readers.reads.node(ref, fieldBit(AtspiField::attributes));
    if (node->error(AtspiField::attributes) != AXError::success) return node->error(AtspiField::attributes);
    // A missing attribute and an empty one give the same answer, `noValue`.
    auto found = node->attributes.find("placeholder-text");
    if (found == node->attributes.end()) return AXError::noValue;
    return nonEmptyString(found->second);
}

AXResult<AXValue> readSelectedText(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr& node, std::string_view) {
    if (!hasText(*node)) return AXError::attributeUnsupported;
    AtspiBus& bus = readers.reads.bus();
    // Selection 0 is the first one; further selections of the same text are not read. "ii" is the
    // reply expected, a start and an end offset.
    AtspiReply range = bus.call({ref.bus, ref.path, "org.a11y.atspi.Text", "GetSelection", {int32_t(0)}, "ii"});
    // An illegal-argument reply means here that there is no selection 0, which is an ordinary
    // state of a text. Other errors go to the caller.
    if (!range.ok()) return range.error == AXError::illegalArgument ? AXError::noValue : range.error;
    DBusReplyReader bounds = range.values();
    // The reader hands out values in the order of the reply, so start must be taken before end.
    int32_t start = bounds.int32();
    int32_t end = bounds.int32();
    // The end offset is exclusive: 3 and 7 select four characters, while 5 and 5 select none and
    // give `noValue`. Bounds in reverse order are treated as no selection too, and `GetText` is
    // not called.
    if (end <= start) return AXError::noValue;
    AtspiReply text = bus.call({ref.bus, ref.path, "org.a11y.atspi.Text", "GetText", {start, end}, "s"});
    if (!text.ok()) return text.error;
    return nonEmptyString(text.values().string());
}

AXResult<AXValue> readSelectedTextRange(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr& node, std::string_view) {
    if (!hasText(*node)) return AXError::attributeUnsupported;
    // Asks over the bus directly and not through a node field, as do the character count and the
    // selected children below.
    return atspiSelectedTextRange(readers.reads.bus(), ref);
}

AXResult<AXValue> readNumberOfCharacters(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr& node, std::string_view) {
    if (!hasText(*node)) return AXError::attributeUnsupported;
    return atspiNumberOfCharacters(readers.reads.bus(), ref);
}

AXResult<AXValue> readSelectedChildren(AtspiReaders& readers, const AtspiRef& ref, const AtspiNodePtr& node, std::string_view) {
    if (!hasSelection(*node)) return AXError::attributeUnsupported;
    return atspiSelectedChildren(readers.reads.bus(), ref);
}

// In the order objects list them.
const ObjectAttribute objectAttributes[] = {
    {ax::attribute::role, always, readRole},
    {ax::attribute::roleDescription, always, readRoleDescription},
    {ax::attribute::title, always, readTitle},
    {ax::attribute::description, always, readDescription},
    {ax::attribute::parent, always, readParent},
    {ax::attribute::children, always, readChildren},
    {ax::attribute::enabled, always, readEnabled},
    {ax::attribute::focused, always, readFocused},
    {ax::attribute::selected, always, readSelected},
    {ax::attribute::identifier, always, readIdentifier},
    {ax::attribute::window, always, readTopLevel},
    {ax::attribute::topLevelUIElement, always, readTopLevel},
    {ax::attribute::subrole, hasSubrole, readSubrole},
    {ax::attribute::position, hasComponent, readFrame},
    {ax::attribute::size, hasComponent, readFrame},
    {ax::attribute::frame, hasComponent, readFrame},
    {ax::attribute::value, atspiHasValue, readValue},
    {ax::attribute::expanded, isExpandable, readExpanded},
    {ax::attribute::minimized, isWindow, readWindowState},
    {ax::attribute::main, isWindow, readWindowState},
    {ax::attribute::rows, isRowContainer, readRowChildren},
    {ax::attribute::visibleChildren, isRowContainer, readRowChildren},
    {ax::attribute::selectedText, hasText, readSelectedText},
    {ax::attribute::selectedTextRange, hasText, readSelectedTextRange},
    {ax::attribute::numberOfCharacters, hasText, readNumberOfCharacters},
    {ax::attribute::selectedChildren, hasSelection, readSelectedChildren},
    {ax::attribute::placeholderValue, hasText, readPlaceholder},
    {ax::attribute::url, isHyperlink, readURL},
    {ax::attribute::help, nullptr, readHelp},
};

// ---------------------------------------------------------------------------------------------
// An app's own object

using AppRead = AXResult<AXValue> (*)(AtspiReaders&, const AtspiRef& app, std::string_view attribute);

// `listed` is a plain flag, since it does not depend on the app. The reader gets no node either:
// one that needs facts fetches them and reports their error itself.
struct AppAttribute {
    std::string_view name;
    bool listed;
    AppRead read;
};

AXResult<AXValue> readAppRole(AtspiReaders&, const AtspiRef&, std::string_view) { return AXValue(ax::role::application); }

AXResult<AXValue> readAppRoleDescription(AtspiReaders&, const AtspiRef&, std::string_view) {
    return AXValue(atspiLocalizedRoleName(ATSPI_ROLE_APPLICATION));
}

// The app's title is the name of its root object; unlike `readTitle`, it does not ask the quirks
// about widget class names.
AXResult<AXValue> readAppTitle(AtspiReaders& readers, const AtspiRef& app, std::string_view) {
    AtspiNodePtr node = readers.reads.node(app, fieldBit(AtspiField::basic));
    if (node->error(AtspiField::basic) != AXError::success) return node->error(AtspiField::basic);
    return nonEmptyString(node->name);
}

AXResult<AXValue> readAppChildren(AtspiReaders& readers, const AtspiRef& app, std::string_view) {
    AtspiNodePtr root = readers.reads.node(app, fieldBit(AtspiField::children));
    if (root->error(AtspiField::children) != AXError::success) return root->error(AtspiField::children);
    return atspiElementList(root->children);
}

AXResult<AXValue> readAppWindows(AtspiReaders& readers, const AtspiRef& app, std::string_view) {
    // This read is here for its error. `atspiWindowsOf` gives only a list, so without the check an
    // app that cannot be reached would look like one with no windows.
    AtspiNodePtr root = readers.reads.node(app, fieldBit(AtspiField::children));
    if (root->error(AtspiField::children) != AXError::success) return root->error(AtspiField::children);
    std::vector<AtspiRef> windows;
    for (const auto& window : atspiWindowsOf(readers.reads, app)) {
        // Only windows that pass this test are listed, so the result can be shorter than the app's
        // children.
        if (isAtspiListedWindow(*window)) windows.push_back(window->ref);
    }
    return atspiElementList(windows);
}

AXResult<AXValue> readAppFocusedWindow(AtspiReaders& readers, const AtspiRef& app, std::string_view) {
    auto active = atspiActiveWindowOf(readers.reads, app);
    if (!active) return AXError::noValue;
    return AXValue(atspiElement(*active));
}

// The focused object of the app's active window; while the app is in the background (GTK then marks
// nothing focused), the one it was last known to have focus on.
AXResult<AXValue> readAppFocusedElement(AtspiReaders& readers, const AtspiRef& app, std::string_view) {
    auto focused = atspiFocusedElementOf(readers.reads, app);
    // Each focus found is remembered, so that a later call made while the app is in the background
    // has something to recall. The memory is asked by bus name, and only when there is no live
    // focus, so a live answer wins over a remembered one.
    if (focused) readers.focus.remember(*focused);
    else focused = readers.focus.recall(readers.reads, app.bus);
    if (!focused) return AXError::noValue;
    return AXValue(atspiElement(*focused));
}

AXResult<AXValue> readAppFrontmost(AtspiReaders& readers, const AtspiRef& app, std::string_view) {
    // No active window simply reads as false; this reader has no error of its own.
    return AXValue(atspiActiveWindowOf(readers.reads, app).has_value());
}

// GTK and Qt keep their menu bars inside their windows, where the walk finds them.
AXResult<AXValue> readAppMenuBar(AtspiReaders&, const AtspiRef&, std::string_view) { return AXError::noValue; }

// `menuBar` is answered but not listed: a caller that asks for it gets `noValue`, the reply for a
// known attribute without a value, and not `attributeUnsupported`.
const AppAttribute applicationAttributes[] = {
    {ax::attribute::role, true, readAppRole},
    {ax::attribute::roleDescription, true, readAppRoleDescription},
    {ax::attribute::title, true, readAppTitle},
    {ax::attribute::children, true, readAppChildren},
    {ax::attribute::windows, true, readAppWindows},
    {ax::attribute::focusedWindow, true, readAppFocusedWindow},
    {ax::attribute::focusedUIElement, true, readAppFocusedElement},
    {ax::attribute::frontmost, true, readAppFrontmost},
    {ax::attribute::menuBar, false, readAppMenuBar},
};

// ---------------------------------------------------------------------------------------------
// The system-wide element

AXResult<AXValue> readSystemWideRole(AtspiReaders&, std::string_view) { return AXValue(ax::role::systemWide); }

// The focused app's element, or its attribute of the same name.
AXResult<AXValue> readOfFocusedApp(AtspiReaders& readers, std::string_view attribute) {
    auto app = atspiFocusedApp(readers.reads);
    if (!app) return AXError::noValue;
    // The one name settled here. Others pass on under the same name, so a system-wide row that
    // uses this reader needs a row of that name in `applicationAttributes`, or it gives
    // `attributeUnsupported`.
    if (attribute == ax::attribute::focusedApplication) return AXValue(atspiElement(*app));
    return atspiApplicationAttribute(readers, *app, attribute);
}

// There is just one system-wide element, so the reader takes no reference to an object.
struct SystemWideAttribute {
    std::string_view name;
    AXResult<AXValue> (*read)(AtspiReaders&, std::string_view attribute);
};

const SystemWideAttribute systemWideAttributes[] = {
    {ax::attribute::role, readSystemWideRole},
    {ax::attribute::focusedApplication, readOfFocusedApp},
    {ax::attribute::focusedUIElement, readOfFocusedApp},
    {ax::attribute::focusedWindow, readOfFocusedApp},
};

// The array length is deduced, so one lookup serves all three tables whatever their row type,
// provided it has a `name`. It returns the first match, so a second row with the same name in a
// table would not be reached. Null means the name is unknown.
template <class Row, size_t count>
const Row* rowNamed(const Row (&rows)[count], std::string_view name) {
    for (const Row& row : rows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace

// Reads nothing itself: `node` must have its basic facts already, or the predicates judge by an
// unfilled node. Rows with a null `listed`, such as `help`, are skipped before the call.
std::vector<std::string> atspiObjectAttributeNames(AtspiReaders&, const AtspiNode& node) {
    std::vector<std::string> names;
    for (const auto& row : objectAttributes) {
        if (row.listed && row.listed(node)) names.emplace_back(row.name);
    }
    return names;
}

AXResult<AXValue> atspiObjectAttribute(AtspiReaders& readers, const AtspiRef& ref, std::string_view attribute) {
    // The object is read before the name is looked up, so one that cannot be read gives its own
    // error even for an unknown attribute. Readers can rely on the basic facts being there.
    AtspiNodePtr node = readers.reads.node(ref, fieldBit(AtspiField::basic));
    if (node->error(AtspiField::basic) != AXError::success) return node->error(AtspiField::basic);
    const ObjectAttribute* row = rowNamed(objectAttributes, attribute);
    if (!row) return AXError::attributeUnsupported;
    return row->read(readers, ref, node, attribute);
}

std::vector<std::string> atspiApplicationAttributeNames() {
    std::vector<std::string> names;
    for (const auto& row : applicationAttributes) {
        if (row.listed) names.emplace_back(row.name);
    }
    return names;
}

AXResult<AXValue> atspiApplicationAttribute(AtspiReaders& readers, const AtspiRef& app, std::string_view attribute) {
    // No read comes first here, unlike for objects: an unknown name gives `attributeUnsupported`
    // even when the app does not respond.
    const AppAttribute* row = rowNamed(applicationAttributes, attribute);
    if (!row) return AXError::attributeUnsupported;
    return row->read(readers, app, attribute);
}

std::vector<std::string> atspiSystemWideAttributeNames() {
    std::vector<std::string> names;
    // The system-wide rows have no `listed` flag, so a row added to the table is listed at once.
    for (const auto& row : systemWideAttributes) names.emplace_back(row.name);
    return names;
}

AXResult<AXValue> atspiSystemWideAttribute(AtspiReaders& readers, std::string_view attribute) {
    const SystemWideAttribute* row = rowNamed(systemWideAttributes, attribute);
    if (!row) return AXError::attributeUnsupported;
    return row->read(readers, attribute);
}

// Includes the names that are answered but not listed, `help` and `menuBar`. Names are not made
// unique: `role` is in all three tables and so comes three times, which matters to a caller that
// counts them.
std::vector<std::string_view> atspiAnsweredAttributes() {
    std::vector<std::string_view> names;
    for (const auto& row : objectAttributes) names.push_back(row.name);
    for (const auto& row : applicationAttributes) names.push_back(row.name);
    for (const auto& row : systemWideAttributes) names.push_back(row.name);
    return names;
}

}  // namespace tactory
