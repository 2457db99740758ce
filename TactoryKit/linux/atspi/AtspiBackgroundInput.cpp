/*
 * Carries out clicks, wheel scrolls, typed text and key presses on one app by calling its
 * accessible objects over the bus instead of sending it input events. A click or scroll starts
 * from a hit test at the point; text and keys start from the app's focused editable text, and a
 * key no text takes may still run an action bound to it. The focus memory in the context links the
 * calls: a placed click or a successful insertion remembers the text, and later typing falls back
 * on it when no live focus is found. Writes whose answer alone proves little are checked by
 * reading the caret or the text length back.
 */
#include "AtspiBackgroundInput.h"

#include <X11/keysym.h>
#include <atspi/atspi-constants.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "AtspiBus.h"
#include "AtspiFocusMemory.h"
#include "AtspiFocusSearch.h"
#include "AtspiHandles.h"
#include "AtspiHitTesting.h"
#include "AtspiNodeFacts.h"
#include "AtspiProperties.h"
#include "AtspiToolkitQuirks.h"
#include "AtspiTreeCache.h"
#include "AtspiTreeReads.h"
#include "AtspiWrites.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

using Clock = std::chrono::steady_clock;

// One wheel line moves a twelfth of nine tenths of a page: for a scrolled area 600 high that is
// 600 * 0.9 / 12 = 45 units of the bar's value.
constexpr int scrollLinesPerPage = 12;
constexpr double pageShare = 0.9;
// How far up from the object at a point the scrolling ancestor is looked for.
constexpr int scrollAncestorDepth = 10;

// Unsupported marks an event this route cannot carry out, as distinct from failed, which fromError
// uses for a call that returned an error.
PostResult notDelivered(std::string message) { return {PostStatus::unsupported, std::move(message)}; }
PostResult delivered() { return {PostStatus::delivered, ""}; }

std::string pointText(Point point) {
    return "(" + std::to_string(saturatingTruncatedInt64(point.x)) + ", " + std::to_string(saturatingTruncatedInt64(point.y)) + ")";
}

// Both interfaces are required because typing reads the caret and length through Text and writes
// through EditableText. Enabled or sensitive is enough, so a text that reports just one of the two
// still qualifies. Interfaces and states count only when the basic read succeeded.
bool isEditableText(const AtspiNode& node) {
    return node.error(AtspiField::basic) == AXError::success && (node.interfaces & AtspiInterface::editableText) &&
           (node.interfaces & AtspiInterface::text) && node.hasState(ATSPI_STATE_EDITABLE) &&
           (node.hasState(ATSPI_STATE_ENABLED) || node.hasState(ATSPI_STATE_SENSITIVE));
}

// Fits a number into the 32-bit integers the bus calls take: 2.5 rounds to 3, 3e9 becomes
// 2147483647, and NaN or an infinity becomes 0. The finite check comes first because rounding
// would leave those values as they are.
int32_t clampedInt(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(saturatingTruncatedInt64(std::round(value)), std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// `what` names the call in the message, followed by the numeric error code; success gives an empty
// message.
PostResult fromError(AXError error, const char* what) {
    if (error == AXError::success) return delivered();
    return {PostStatus::failed, std::string(what) + " failed with " + std::to_string(static_cast<int32_t>(error)) + "."};
}

// The app's focused editable text: its live focus, else the one it was last known to have.
std::optional<AtspiNodePtr> focusedEditableText(AtspiInputContext& context, const AtspiRef& app) {
    // The memory is consulted only when there is no live focus. A live focus on something else,
    // such as a button, is itself remembered and then fails the editable check, so text does not
    // go to an earlier field while the focus is elsewhere.
    std::optional<AtspiRef> focused = atspiFocusedElementOf(context.reads, app);
    if (focused) context.focus.remember(*focused);
    else focused = context.focus.recall(context.reads, app.bus);
    if (!focused) return std::nullopt;
    AtspiNodePtr node = context.reads.node(*focused, fieldBit(AtspiField::basic));
    if (!isEditableText(*node)) return std::nullopt;
    return node;
}

// A length of 0 means a bare caret at `location`. An absent result means the range could not be
// read, which callers must keep apart from a caret at 0.
std::optional<TextRange> selectionOrCaret(AtspiInputContext& context, const AtspiRef& text) {
    auto range = atspiSelectedTextRange(context.bus, text);
    if (!range.ok() || !range->is<TextRange>()) return std::nullopt;
    return *range->get<TextRange>();
}

// The caret is written as a range of length 0, and a negative offset is raised to 0.
AXError setCaret(AtspiInputContext& context, const AtspiRef& text, int64_t offset) {
    return atspiSetCaret(context.bus, text, AXValue(TextRange{std::max<int64_t>(offset, 0), 0}));
}

// `end` is exclusive: start 4 and end 7 remove the three characters at 4, 5 and 6.
AXError deleteRange(AtspiInputContext& context, const AtspiRef& text, int64_t start, int64_t end) {
    return atspiDoneOrFailure(context.bus.call({text.bus, text.path, "org.a11y.atspi.EditableText", "DeleteText",
                                           {clampedInt(double(start)), clampedInt(double(end))}, "b"}));
}

// The length sent is the size of the string in bytes, not characters: a precomposed é in UTF-8
// counts as 2 here. typeInto moves the caret by characters instead, so the two counts must not be
// swapped.
AXError insertAt(AtspiInputContext& context, const AtspiRef& text, int64_t offset, const std::string& characters) {
    return atspiDoneOrFailure(context.bus.call({text.bus, text.path, "org.a11y.atspi.EditableText", "InsertText",
                                           {clampedInt(double(offset)), characters, clampedInt(double(characters.size()))},
                                           "b"}));
}

// Absent when the count cannot be read; callers then skip their before-and-after comparison.
std::optional<int64_t> characterCount(AtspiInputContext& context, const AtspiRef& text) {
    auto count = atspiNumberOfCharacters(context.bus, text);
    if (!count.ok() || !count->numberValue()) return std::nullopt;
    return int64_t(*count->numberValue());
}

// Inserts at the caret, in place of the selected characters, and leaves the caret after them. The
// text's length is read back: an app that answered true and did not change (a browser's fields do)
// has not taken the characters.
PostResult typeInto(AtspiInputContext& context, const AtspiRef& text, const std::string& characters) {
    // The range and the length are both read before anything is written, since the deletion below
    // changes them. Without a readable range the text goes at the end, or at 0 when the length is
    // unknown too.
    std::optional<TextRange> range = selectionOrCaret(context, text);
    std::optional<int64_t> before = characterCount(context, text);
    int64_t at = range ? range->location : before.value_or(0);
    // The selection is removed first; its start stays a valid offset afterwards, so `at` needs no
    // adjustment for the insertion.
    if (range && range->length > 0) {
        if (AXError error = deleteRange(context, text, range->location, range->location + range->length); error != AXError::success) {
            return fromError(error, "EditableText.DeleteText");
        }
    }
    if (AXError error = insertAt(context, text, at, characters); error != AXError::success) {
        return fromError(error, "EditableText.InsertText");
    }
    int64_t selected = range ? range->length : 0;
    // An unchanged length is evidence only when the replaced and inserted counts differ: typing
    // three characters over three selected ones leaves a length of 10 at 10 although the text was
    // taken.
    if (before && selected != atspiCharacterCount(characters) && characterCount(context, text) == before) {
        return notDelivered("The app answered that it inserted the text, but its text did not change.");
    }
    // The characters are already in the text, so a caret that cannot be moved does not turn the
    // result into a failure. Two characters inserted at 4 put the caret at 6.
    setCaret(context, text, at + atspiCharacterCount(characters));
    context.focus.remember(text);
    return delivered();
}

// The first match wins, and `wanted` must be given in lower case because only the published name
// is lowercased. The returned position is what doAction expects.
std::optional<int> actionIndexNamed(AtspiInputContext& context, const AtspiRef& ref, std::string_view wanted) {
    AtspiNodePtr node = context.reads.node(ref, fieldBit(AtspiField::actions));
    for (size_t index = 0; index < node->actions.size(); ++index) {
        if (asciiLowercased(node->actions[index]) == wanted) return int(index);
    }
    return std::nullopt;
}

// `index` is the action's position in the object's own list, so it has to come from that same
// object.
PostResult doAction(AtspiInputContext& context, const AtspiRef& ref, int index) {
    return fromError(atspiDoneOrFailure(context.bus.call({ref.bus, ref.path, "org.a11y.atspi.Action", "DoAction",
                                                     {int32_t(index)}, "b"})),
                     "Action.DoAction");
}

// The editing keys of a focused text; absent when the key is none of them.
std::optional<PostResult> editingKey(AtspiInputContext& context, const AtspiNode& text, const KeyCombination& key) {
    // With a modifier other than Shift the key is not treated as editing, so atspiPressKey can go
    // on to look for a shortcut. An absent result means "try something else", while any PostResult
    // ends the key press there.
    if (key.modifiers & ~KeyBindingModifier::shift) return std::nullopt;
    const AtspiRef& ref = text.ref;
    switch (key.keysym) {
        case XK_Return:
        case XK_KP_Enter: {
            // A single-line entry is activated, as Return would; a multi-line text gets a line break,
            // and the result says that the app's own handling of Return did not run.
            if (auto activate = actionIndexNamed(context, ref, "activate")) return doAction(context, ref, *activate);
            if (!text.hasState(ATSPI_STATE_MULTI_LINE)) {
                return notDelivered("The focused entry publishes no activate action, and a single-line entry takes no line break.");
            }
            PostResult typed = typeInto(context, ref, "\n");
            // The status stays delivered and only the message is filled in, so a caller that
            // ignores messages sees an ordinary success.
            if (typed.delivered()) {
                typed.message = "Return was typed into the focused text as a line break, through accessibility: the app's "
                                "own handling of the key (a calculation, a default button) did not run, since the toolkit "
                                "ignores keys sent to its windows.";
            }
            return typed;
        }
        case XK_BackSpace:
        case XK_Delete: {
            std::optional<TextRange> range = selectionOrCaret(context, ref);
            if (!range) return std::nullopt;
            int64_t start = range->location, end = range->location + range->length;
            // A selection is deleted as it is by either key. With a bare caret at 5, BackSpace
            // deletes from 4 to 5 and Delete from 5 to 6.
            if (range->length == 0) {
                if (key.keysym == XK_BackSpace) start = std::max<int64_t>(0, start - 1);
                else end = start + 1;
            }
            // Only BackSpace with the caret at 0 leaves an empty range, since Delete has always
            // added one to the end.
            if (start == end) return PostResult{PostStatus::ignored, "There is nothing before the caret to delete."};
            // Read before the deletion, as the check after it compares against this length. At the
            // end of a text of 10, Delete asks for 10 to 11 and the length stays 10.
            std::optional<int64_t> before = characterCount(context, ref);
            AXError error = deleteRange(context, ref, start, end);
            if (error != AXError::success) return fromError(error, "EditableText.DeleteText");
            // A text that answered true and kept its length has deleted nothing (at its end there is
            // nothing after the caret to delete).
            if (before && characterCount(context, ref) == before) {
                return PostResult{PostStatus::ignored, "The text did not change: there is nothing there to delete."};
            }
            // The remaining text closes up at `start`, so the caret belongs there for both keys,
            // whether one character or a selection went.
            setCaret(context, ref, start);
            return delivered();
        }
        case XK_Left:
        case XK_Right:
        case XK_Home:
        case XK_End: {
            std::optional<TextRange> range = selectionOrCaret(context, ref);
            auto count = atspiNumberOfCharacters(context.bus, ref);
            if (!range || !count.ok()) return std::nullopt;
            int64_t length = int64_t(count->numberValue().value_or(0));
            // Right from a selection covering 4 to 7 goes to its end at 7, while a bare caret at 4
            // goes to 5. The results stay between 0 and the length, so Left at the start and Right
            // at the end of the text set the caret where it already is.
            int64_t caret = key.keysym == XK_Home  ? 0
                            : key.keysym == XK_End ? length
                            : key.keysym == XK_Left ? std::max<int64_t>(0, range->location - 1)
                                                    : std::min<int64_t>(length, range->location + range->length + (range->length ? 0 : 1));
            return fromError(setCaret(context, ref, caret), "Text.SetCaretOffset");
        }
        default: return std::nullopt;
    }
}

// The enabled object whose action carries the combination as its key binding, with the action.
std::optional<std::pair<AtspiRef, int>> actionBoundTo(AtspiInputContext& context, const AtspiRef& app,
                                                      const KeyCombination& combination) {
    // The tree is loaded for this lookup alone, and the load and the batch of GetActions calls
    // each get a time bound of their own, so one key press can take up to two of them.
    AtspiTreeCache tree(context.bus, app.bus);
    tree.load(AtspiTreeCache::everyShownObject(), Clock::now() + AtspiBus::callTimeout);
    std::vector<AtspiRef> candidates;
    tree.forEach([&](const AtspiNode& node) {
        // Objects whose basic facts were not loaded are passed over, as their interfaces and
        // states would mean nothing.
        if (!node.has(AtspiField::basic) || !(node.interfaces & AtspiInterface::action)) return;
        if (!node.hasState(ATSPI_STATE_ENABLED) && !node.hasState(ATSPI_STATE_SENSITIVE)) return;
        candidates.push_back(node.ref);
    });
    std::vector<AtspiCall> calls;
    // One call goes out per candidate, in the same order, because a match in `replies[i]` is
    // answered with `candidates[i]`. Filtering either list on its own would run the action on the
    // wrong object.
    for (const auto& ref : candidates) calls.push_back({ref.bus, ref.path, "org.a11y.atspi.Action", "GetActions", {}, "a(sss)"});
    auto replies = context.bus.callAll(std::move(calls), Clock::now() + AtspiBus::callTimeout);
    for (size_t i = 0; i < replies.size(); ++i) {
        if (!replies[i].ok()) continue;
        int index = 0;
        std::optional<int> found;
        for (DBusReplyReader actions = replies[i].values().inside(); !actions.atEnd(); actions.next()) {
            DBusReplyReader action = actions.inside();
            action.next();  // the name
            action.next();  // the description
            const char* binding = action.string();
            // The first matching action of an object is kept. One binding string can hold several
            // combinations, and a match with any of them counts.
            if (!found) {
                for (const auto& bound : keyCombinationsOfBinding(binding)) {
                    if (bound == combination) found = index;
                }
            }
            // Counts actions without a matching binding too, because DoAction takes the position
            // in the full list.
            ++index;
        }
        if (found) return std::make_pair(candidates[i], *found);
    }
    return std::nullopt;
}

// The object that holds the value may be a child of the bar, while the direction is judged from
// the bar itself.
struct ScrollBar {
    AtspiRef value;  // the object with the Value interface
    bool vertical = true;
};

// Keeps the showing bars whose value object can be found, in the order of `children`. Role and
// interfaces are looked at only after the basic read succeeded.
std::vector<ScrollBar> scrollBarsAmong(AtspiInputContext& context, const std::vector<AtspiRef>& children) {
    std::vector<ScrollBar> bars;
    for (const auto& child : context.reads.nodes(children, fieldBit(AtspiField::basic))) {
        if (child->error(AtspiField::basic) != AXError::success || child->role != ATSPI_ROLE_SCROLL_BAR) continue;
        // Qt keeps a hidden bar for the axis that does not scroll, with an empty range.
        if (!isAtspiShowing(*child)) continue;
        ScrollBar bar;
        bar.value = child->ref;
        if (!(child->interfaces & AtspiInterface::value)) {
            // GTK 4 keeps the value in the bar's range child.
            AtspiNodePtr withChildren = context.reads.node(child->ref, fieldBit(AtspiField::children));
            bool found = false;
            for (const auto& inner : context.reads.nodes(withChildren->children, fieldBit(AtspiField::basic))) {
                if (inner->error(AtspiField::basic) == AXError::success && (inner->interfaces & AtspiInterface::value)) {
                    bar.value = inner->ref;
                    found = true;
                    break;
                }
            }
            // A bar with no value object, itself or among its children, cannot be moved and is
            // left out, which lets the search go on elsewhere.
            if (!found) continue;
        }
        // The published state decides first. Without one the shape does: 12 wide and 300 high is
        // vertical, 300 by 12 is horizontal, and a square or unreadable frame counts as vertical.
        if (child->hasState(ATSPI_STATE_HORIZONTAL)) bar.vertical = false;
        else if (!child->hasState(ATSPI_STATE_VERTICAL)) {
            auto frame = context.quirks.frameOf(child->ref);
            bar.vertical = !frame.ok() || frame->height() >= frame->width();
        }
        bars.push_back(bar);
    }
    return bars;
}

// The scroll bars of the object or of the fillers that hold them (Qt puts each bar in a filler).
std::vector<ScrollBar> scrollBarsOf(AtspiInputContext& context, const AtspiRef& ref) {
    // Bars that are direct children win, and fillers are opened only when there are none. The
    // search goes one filler deep, so a bar nested further is found only when the walk in
    // atspiScrollAt starts from a nearer object.
    AtspiNodePtr node = context.reads.node(ref, fieldBit(AtspiField::children));
    std::vector<ScrollBar> bars = scrollBarsAmong(context, node->children);
    if (!bars.empty()) return bars;
    std::vector<AtspiRef> fillers;
    for (const auto& child : context.reads.nodes(node->children, fieldBit(AtspiField::basic))) {
        if (child->error(AtspiField::basic) == AXError::success && child->role == ATSPI_ROLE_FILLER) fillers.push_back(child->ref);
    }
    for (const auto& filler : fillers) {
        AtspiNodePtr holder = context.reads.node(filler, fieldBit(AtspiField::children));
        for (auto& bar : scrollBarsAmong(context, holder->children)) bars.push_back(bar);
    }
    return bars;
}

std::optional<double> valueProperty(AtspiInputContext& context, const AtspiRef& ref, const char* property) {
    return atspiDoubleProperty(context.bus, ref, "org.a11y.atspi.Value", property);
}

// Moves one scroll bar by `lines` wheel lines of a page `pageLength` long; positive lines scroll
// back (up or left).
PostResult moveScrollBar(AtspiInputContext& context, const ScrollBar& bar, int32_t lines, double pageLength) {
    // All three values are needed: the target is relative to the current one and must stay inside
    // the range.
    auto current = valueProperty(context, bar.value, "CurrentValue");
    auto minimum = valueProperty(context, bar.value, "MinimumValue");
    auto maximum = valueProperty(context, bar.value, "MaximumValue");
    if (!current || !minimum || !maximum) return notDelivered("The scroll bar's value cannot be read.");
    // A page shorter than 1, including the 0 passed for an unreadable frame, counts as 1.
    double step = std::max(pageLength, 1.0) * pageShare / scrollLinesPerPage;
    // With a page of 600, 3 lines move a value of 500 to 365 and -3 lines move it to 635, before
    // clamping. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp does not allow.
    double wanted = std::clamp(*current - double(lines) * step, *minimum, std::max(*minimum, *maximum));
    // Half a unit is the tolerance: with 0.3 left to the end, the bar counts as being there and
    // nothing is written.
    if (std::fabs(wanted - *current) < 0.5) return {PostStatus::ignored, "The scroll bar is at the end of its range."};
    AtspiReply reply = context.bus.call({bar.value.bus, bar.value.path, "org.freedesktop.DBus.Properties", "Set",
                                         {std::string("org.a11y.atspi.Value"), std::string("CurrentValue"), DBusVariantDouble{wanted}},
                                         nullptr});
    if (!reply.ok()) return fromError(reply.error, "Setting Value.CurrentValue");
    return delivered();
}

}  // namespace

// With `perform` false it stops after the hit test and the editable check, before anything is
// written or remembered. The offset lookup, the caret write and the read-back happen only on a
// real click.
PostResult atspiClickAt(AtspiInputContext& context, const AtspiRef& app, Point point, bool perform) {
    auto hit = atspiHitTest(context.reads, context.quirks, app, point);
    if (!hit) return notDelivered("No object of the app is at " + pointText(point) + ".");
    AtspiNodePtr node = context.reads.node(*hit, fieldBit(AtspiField::basic));
    if (!isEditableText(*node)) return notDelivered("Nothing at " + pointText(point) + " takes a click through accessibility.");
    if (!perform) return delivered();
    // A negative offset stands for "no character there"; a skipped call, a failed call and a
    // negative answer all lead to the same fallback below.
    int32_t at = -1;
    // GTK 4.8 never answers Text.GetOffsetAtPoint (and would cost the call's whole time bound): its
    // caret goes after the last character, as for a point beside the characters.
    if (context.quirks.toolkitLabel(hit->bus) != "gtk4") {
        AtspiReply offset = context.bus.call({hit->bus, hit->path, "org.a11y.atspi.Text", "GetOffsetAtPoint",
                                              {clampedInt(point.x), clampedInt(point.y), 0u}, "i"});
        if (offset.ok()) at = offset.values().int32();
    }
    if (at < 0) {
        // Beside the characters (to the right of a short text, below the last line): after the last.
        auto count = atspiNumberOfCharacters(context.bus, *hit);
        at = count.ok() ? int32_t(count->numberValue().value_or(0)) : 0;
    }
    AXError moved = setCaret(context, *hit, at);
    if (moved != AXError::success) return fromError(moved, "Text.SetCaretOffset");
    // Gecko answers true and keeps no caret while its window is inactive; Chromium's caret can read
    // -1 for a moment after it was set. A caret that still reads -1 a moment later was not placed.
    auto caret = atspiInt32Property(context.bus, *hit, "org.a11y.atspi.Text", "CaretOffset");
    // The caret is read again only if it was negative, so the usual click does not wait; the pause
    // blocks the calling thread. A caret that cannot be read at all does not refuse the click.
    if (caret && *caret < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        caret = atspiInt32Property(context.bus, *hit, "org.a11y.atspi.Text", "CaretOffset");
    }
    if (caret && *caret < 0) {
        return notDelivered("The text at " + pointText(point) +
                            " answered that it took the caret, but it keeps no caret (the app may place one only while "
                            "its window is active).");
    }
    // Remembered only once the caret was not found missing, so that text typed next reaches this
    // field even if the app reports no live focus.
    context.focus.remember(*hit);
    return delivered();
}

// Climbs from the object at the point towards the app's root and scrolls the first object that has
// bars. A positive delta scrolls back, as in moveScrollBar.
PostResult atspiScrollAt(AtspiInputContext& context, const AtspiRef& app, Point point, int32_t deltaY, int32_t deltaX) {
    auto hit = atspiHitTest(context.reads, context.quirks, app, point);
    if (!hit) return notDelivered("No object of the app is at " + pointText(point) + ".");
    std::optional<AtspiRef> current = *hit;
    for (int depth = 0; current && depth < scrollAncestorDepth; ++depth) {
        std::vector<ScrollBar> bars = scrollBarsOf(context, *current);
        if (!bars.empty()) {
            // The page is measured on the object that owns the bars, not on the one under the
            // pointer, which may be a single row.
            auto area = context.quirks.frameOf(*current);
            PostResult result{PostStatus::ignored, "Nothing at " + pointText(point) + " scrolls that way."};
            // The axes are handled separately, vertical first, and an axis with no delta or no bar
            // is skipped. If both are skipped, the ignored result above stands.
            for (const auto& axis : {std::pair{deltaY, true}, std::pair{deltaX, false}}) {
                int32_t lines = axis.first;
                bool vertical = axis.second;
                if (lines == 0) continue;
                auto bar = std::find_if(bars.begin(), bars.end(), [&](const ScrollBar& b) { return b.vertical == vertical; });
                if (bar == bars.end()) continue;
                double page = area.ok() ? (vertical ? area->height() : area->width()) : 0;
                PostResult moved = moveScrollBar(context, *bar, lines, page);
                // A delivered axis always sets the result, and otherwise the first answer other
                // than ignored is kept. Vertical delivered and horizontal at its end gives
                // delivered; vertical failed and horizontal at its end gives failed.
                if (moved.delivered() || result.status == PostStatus::ignored) result = moved;
            }
            // The climb ends at the nearest object with bars even when they could not move, so an
            // outer area does not scroll in its place.
            return result;
        }
        AtspiNodePtr node = context.reads.node(*current, fieldBit(AtspiField::parent));
        current = node->parent;
        // The app's root object is not searched for bars, and an object without a parent ends the
        // loop as well.
        if (current && isAtspiAppRoot(*current)) break;
    }
    return notDelivered("Nothing at " + pointText(point) + " scrolls through accessibility.");
}

// There is no fallback to another field: without a focused editable text nothing is written.
PostResult atspiTypeText(AtspiInputContext& context, const AtspiRef& app, const std::string& text) {
    auto focused = focusedEditableText(context, app);
    if (!focused) return notDelivered("The app has no focused editable text to type into.");
    return typeInto(context, (*focused)->ref, text);
}

PostResult atspiPressKey(AtspiInputContext& context, const AtspiRef& app, const KeyCombination& combination,
                         const std::string& typedCharacter) {
    // The focused text comes first, so Return goes to it before any action bound to Return is
    // looked up. Once a character is typed here, the result is final even if the app did not take
    // it.
    if (auto focused = focusedEditableText(context, app)) {
        if (auto edited = editingKey(context, **focused, combination)) return *edited;
        if (!typedCharacter.empty() && !isShortcut(combination)) return typeInto(context, (*focused)->ref, typedCharacter);
    }
    // A plain character with no focused text does not reach this search, which spares loading the
    // app's tree for it.
    if (isShortcut(combination)) {
        if (auto bound = actionBoundTo(context, app, combination)) return doAction(context, bound->first, bound->second);
    }
    return notDelivered("No action of the app carries this key, and no focused text takes it.");
}

}  // namespace tactory
