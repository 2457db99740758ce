/*
 * Reads and writes the text, number, caret and selection of accessible objects, one bus call at a
 * time, with each step decided by the reply to the one before. `atspiWriteValue` chooses between a
 * number and a text by the value's type and the node's role and interfaces. A text write reads the
 * old contents, sends the difference and reads again to see whether it took. Boolean answers go
 * through `atspiDoneOrFailure`, so an app's "false" becomes an error. Nothing is kept here between
 * calls: the contents live in the app.
 */
#include "AtspiWrites.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "AtspiBus.h"
#include "AtspiHandles.h"
#include "AtspiProperties.h"
#include "AtspiNodeFacts.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

// In UTF-8 the bytes after a character's first have 10 as their top bits: of "é" (C3 A9) only A9
// matches.
bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The byte offsets at which the code points of `text` start, and the text's length at the end.
std::vector<size_t> characterStarts(std::string_view text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isContinuationByte(text[i])) starts.push_back(i);
    }
    // The closing entry lets character i be cut as starts[i] to starts[i + 1] even when it is the
    // last, and makes the character count size() - 1, zero for an empty text. "aé" gives 0, 1, 3.
    starts.push_back(text.size());
    return starts;
}

// The bus calls take signed 32-bit offsets: a negative one becomes 0 and one too large becomes
// 2147483647 instead of wrapping.
int32_t clampedOffset(int64_t offset) {
    return static_cast<int32_t>(std::clamp<int64_t>(offset, 0, std::numeric_limits<int32_t>::max()));
}

AtspiReply textCall(AtspiBus& bus, const AtspiRef& ref, const char* interface, const char* method,
                    std::vector<DBusArgument> arguments, const char* replySignature) {
    return bus.call({ref.bus, ref.path, interface, method, std::move(arguments), replySignature});
}

AXError setTextContents(AtspiBus& bus, const AtspiRef& ref, const std::string& text) {
    return atspiDoneOrFailure(
        textCall(bus, ref, "org.a11y.atspi.EditableText", "SetTextContents", {text}, "b"));
}

// The whole text of the object; absent when it cannot be read.
std::optional<std::string> wholeText(AtspiBus& bus, const AtspiRef& ref, AXError* error = nullptr) {
    // An end offset of -1 asks for everything up to the end of the text.
    AtspiReply reply = textCall(bus, ref, "org.a11y.atspi.Text", "GetText", {int32_t(0), int32_t(-1)}, "s");
    if (error) *error = reply.error;
    if (!reply.ok()) return std::nullopt;
    return std::string(reply.values().string());
}

AXError applySmallestEdit(AtspiBus& bus, const AtspiRef& ref, const std::string& old, const std::string& text);

// The text is read back after the edit: an app that answered true and kept its old text (a
// browser's fields do) gets the whole text set instead, and when that changes nothing either the
// write fails. A text that changed otherwise (cut to the field's length limit) is the app's answer,
// which the caller reads and reports.
AXError writeText(AtspiBus& bus, const AtspiNode& node, const std::string& text) {
    if (!(node.interfaces & AtspiInterface::editableText)) return AXError::attributeUnsupported;
    const AtspiRef& ref = node.ref;
    AXError readError = AXError::success;
    std::optional<std::string> old = wholeText(bus, ref, &readError);
    if (!old) {
        // After these two errors nothing more is sent. Any other read error only means that there
        // is no old text to compare with, so the whole text is written unseen.
        if (readError == AXError::cannotComplete || readError == AXError::invalidUIElement) return readError;
        return setTextContents(bus, ref, text);
    }
    if (*old == text) return AXError::success;
    AXError edited = applySmallestEdit(bus, ref, *old, text);
    if (edited != AXError::success) return edited;
    std::optional<std::string> after = wholeText(bus, ref);
    // Only a text exactly equal to the old one counts as an ignored edit; one that can't be read
    // back is taken as written. With a limit of three characters, "abc" to "abcd" reads back as
    // "abc", so the whole text is tried and, if it still reads "abc", the write fails.
    if (!after || *after != *old) return AXError::success;
    AXError set = setTextContents(bus, ref, text);
    if (set != AXError::success) return set;
    after = wholeText(bus, ref);
    return after && *after == *old ? AXError::failure : AXError::success;
}

AXError applySmallestEdit(AtspiBus& bus, const AtspiRef& ref, const std::string& old, const std::string& text) {
    AtspiTextEdit edit = atspiSmallestTextEdit(old, text);
    // The deletion goes first and starts where the insertion will, so the same offset holds for
    // both. "cat" to "cut" is DeleteText(1, 2), whose end is exclusive, then InsertText(1, "u",
    // 1).
    if (edit.deleted > 0) {
        AXError deleted = atspiDoneOrFailure(textCall(bus, ref, "org.a11y.atspi.EditableText", "DeleteText",
                                                 {clampedOffset(edit.offset), clampedOffset(edit.offset + edit.deleted)},
                                                 "b"));
        if (deleted == AXError::cannotComplete || deleted == AXError::invalidUIElement) return deleted;
        if (deleted != AXError::success) return setTextContents(bus, ref, text);
    }
    if (!edit.inserted.empty()) {
        // The length in bytes: GTK counts bytes; Qt takes at most that many of its characters, which
        // is the whole text.
        AXError inserted = atspiDoneOrFailure(textCall(bus, ref, "org.a11y.atspi.EditableText", "InsertText",
                                                  {clampedOffset(edit.offset), edit.inserted,
                                                   clampedOffset(int64_t(edit.inserted.size()))},
                                                  "b"));
        if (inserted == AXError::cannotComplete || inserted == AXError::invalidUIElement) return inserted;
        // An app that refused the insertion after the deletion went through still gets the whole text.
        if (inserted != AXError::success) return setTextContents(bus, ref, text);
    }
    return AXError::success;
}

AXError writeNumber(AtspiBus& bus, const AtspiNode& node, double number) {
    if (!(node.interfaces & AtspiInterface::value) || !isAtspiSettableRangeRole(node.role)) return AXError::attributeUnsupported;
    // NaN and the infinities are stopped before they reach the app.
    if (!std::isfinite(number)) return AXError::illegalArgument;
    AtspiReply reply = bus.call({node.ref.bus, node.ref.path, "org.freedesktop.DBus.Properties", "Set",
                                 {std::string("org.a11y.atspi.Value"), std::string("CurrentValue"), DBusVariantDouble{number}},
                                 nullptr});
    // Properties.Set answers without a value, so the absence of an error is all that is checked;
    // the number is not read back as a text is.
    return reply.ok() ? AXError::success : reply.error;
}

}  // namespace

// Folds the two ways a call can fail, an error reply and an answer of false, into one code. A
// reply that doesn't start with a boolean counts as done.
AXError atspiDoneOrFailure(const AtspiReply& reply) {
    if (!reply.ok()) return reply.error;
    DBusReplyReader values = reply.values();
    bool done = values.type() == DBUS_TYPE_BOOLEAN ? values.boolean() : true;
    return done ? AXError::success : AXError::failure;
}

namespace {

// The reply of Properties.Get, when it holds a value of type `type`.
AtspiReply propertyOfType(AtspiBus& bus, const AtspiRef& ref, const char* interface, const char* property, int type) {
    AtspiReply reply = bus.call({ref.bus, ref.path, "org.freedesktop.DBus.Properties", "Get",
                                 {std::string(interface), std::string(property)}, "v"});
    // The signature "v" says nothing about what the variant holds, so its content is checked here,
    // before the callers read it as a fixed type.
    if (reply.ok() && reply.values().inside().type() != type) return {nullptr, AXError::failure};
    return reply;
}

}  // namespace

// Every kind of failure becomes an absent value, so callers can't tell a lost object from a
// missing property and answer `noValue` for both.
std::optional<int32_t> atspiInt32Property(AtspiBus& bus, const AtspiRef& ref, const char* interface, const char* property) {
    AtspiReply reply = propertyOfType(bus, ref, interface, property, DBUS_TYPE_INT32);
    if (!reply.ok()) return std::nullopt;
    return reply.values().inside().int32();
}

std::optional<double> atspiDoubleProperty(AtspiBus& bus, const AtspiRef& ref, const char* interface, const char* property) {
    AtspiReply reply = propertyOfType(bus, ref, interface, property, DBUS_TYPE_DOUBLE);
    if (!reply.ok()) return std::nullopt;
    return reply.values().inside().float64();
}

int64_t atspiCharacterCount(std::string_view text) {
    return std::count_if(text.begin(), text.end(), [](char byte) { return !isContinuationByte(byte); });
}

// Strips the characters that both texts share at the start, then those they share at the end; what
// is left is the edit. "hello" to "help" keeps "hel", deletes 2 at offset 3 and inserts "p".
// Comparing whole characters keeps "é" to "è", which share their first byte, from being split.
AtspiTextEdit atspiSmallestTextEdit(std::string_view from, std::string_view to) {
    std::vector<size_t> fromStarts = characterStarts(from), toStarts = characterStarts(to);
    size_t fromCount = fromStarts.size() - 1, toCount = toStarts.size() - 1;
    auto character = [](std::string_view text, const std::vector<size_t>& starts, size_t index) {
        return text.substr(starts[index], starts[index + 1] - starts[index]);
    };
    size_t prefix = 0;
    while (prefix < fromCount && prefix < toCount && character(from, fromStarts, prefix) == character(to, toStarts, prefix)) {
        ++prefix;
    }
    size_t suffix = 0;
    // The suffix may only use characters the prefix left over. For "aa" to "aaa" the prefix is 2
    // and the suffix 0, which inserts one "a" at 2; without this bound the suffix would be 2 as
    // well and `deleted` would be -2.
    while (suffix < fromCount - prefix && suffix < toCount - prefix &&
           character(from, fromStarts, fromCount - 1 - suffix) == character(to, toStarts, toCount - 1 - suffix)) {
        ++suffix;
    }
    AtspiTextEdit edit;
    edit.offset = int64_t(prefix);
    edit.deleted = int64_t(fromCount - prefix - suffix);
    // `offset` and `deleted` count characters, but the slice needs bytes, hence the lookup in
    // `toStarts`.
    edit.inserted = std::string(to.substr(toStarts[prefix], toStarts[toCount - suffix] - toStarts[prefix]));
    return edit;
}

AXError atspiWriteValue(AtspiBus& bus, const AtspiNode& node, const AXValue& value) {
    if (auto text = value.get<std::string>()) {
        // A range takes its number written as text (a slider set to "30").
        if (isAtspiSettableRangeRole(node.role) && (node.interfaces & AtspiInterface::value)) {
            if (auto number = finiteNumberInText(*text)) return writeNumber(bus, node, *number);
            // Text that is not a number goes on to the text write only when the range can also be
            // edited as text.
            if (!(node.interfaces & AtspiInterface::editableText)) return AXError::illegalArgument;
        }
        return writeText(bus, node, *text);
    }
    // A bool is refused rather than written as a number.
    if (auto number = value.numberValue(); number && !value.is<bool>()) return writeNumber(bus, node, *number);
    return AXError::illegalArgument;
}

// Reports the first selection only. When there is none, or the app can't tell, the caret is asked
// for instead.
AXResult<AXValue> atspiSelectedTextRange(AtspiBus& bus, const AtspiRef& ref) {
    AtspiReply selections = textCall(bus, ref, "org.a11y.atspi.Text", "GetNSelections", {}, "i");
    if (selections.ok()) {
        int32_t count = selections.values().int32();
        if (count > 0) {
            AtspiReply range = textCall(bus, ref, "org.a11y.atspi.Text", "GetSelection", {int32_t(0)}, "ii");
            int32_t start = 0, end = 0;
            if (range.ok()) {
                DBusReplyReader values = range.values();
                start = values.int32();
                end = values.int32();
            }
            // Turns start and end into a location and a length: 4 and 9 give location 4, length 5.
            // Empty, reversed or negative ranges fall through to the caret.
            if (range.ok() && start >= 0 && end > start) return AXValue(TextRange{start, end - start});
        }
    }
    auto offset = atspiInt32Property(bus, ref, "org.a11y.atspi.Text", "CaretOffset");
    if (!offset) return AXError::noValue;
    int32_t at = *offset;
    if (at < 0) return AXError::noValue;
    return AXValue(TextRange{at, 0});
}

AXError atspiSetCaret(AtspiBus& bus, const AtspiRef& ref, const AXValue& value) {
    auto range = value.get<TextRange>();
    // A negative location has to be refused here, since `clampedOffset` would turn it into 0 and
    // move the caret to the start.
    if (!range || range->location < 0) return AXError::illegalArgument;
    if (range->length != 0) return AXError::attributeUnsupported;
    return atspiDoneOrFailure(textCall(bus, ref, "org.a11y.atspi.Text", "SetCaretOffset",
                                  {clampedOffset(range->location)}, "b"));
}

AXResult<AXValue> atspiNumberOfCharacters(AtspiBus& bus, const AtspiRef& ref) {
    auto count = atspiInt32Property(bus, ref, "org.a11y.atspi.Text", "CharacterCount");
    if (!count) return AXError::noValue;
    // A negative count is reported as 0.
    return AXValue(int64_t(std::max(0, *count)));
}

AXResult<AXValue> atspiSelectedChildren(AtspiBus& bus, const AtspiRef& ref) {
    auto number = atspiInt32Property(bus, ref, "org.a11y.atspi.Selection", "NSelectedChildren");
    if (!number) return AXError::noValue;
    int32_t selected = *number;
    AXValue::List children;
    // A list that claims an absurd count is read up to a bound.
    for (int32_t index = 0; index < std::min(selected, 1024); ++index) {
        AtspiReply child = bus.call({ref.bus, ref.path, "org.a11y.atspi.Selection", "GetSelectedChild", {index}, "(so)"});
        // One failed child fails the whole read, so a caller never takes a partial list for the
        // full selection.
        if (!child.ok()) return child.error;
        DBusReplyReader pair = child.values().inside();
        // The reader moves on with each value, so the bus name must be read before the path.
        const char* childBus = pair.string();
        AtspiRef childRef{childBus, pair.string()};
        // Null references are left out, so the list can be shorter than the count.
        if (childRef.isNull()) continue;
        children.push_back(AXValue(atspiElement(childRef)));
    }
    return AXValue(std::move(children));
}

// Works in two passes: every child's index is found before the selection is touched, so a child
// that can't be resolved leaves the old choice in place.
AXError atspiSelectChildren(AtspiBus& bus, const AtspiRef& container, const std::vector<AtspiRef>& children) {
    std::vector<int32_t> indexes;
    for (const auto& child : children) {
        if (child.bus != container.bus) return AXError::illegalArgument;
        // The index counts within the child's own parent, which is why the children must belong
        // directly to `container`.
        AtspiReply index = bus.call({child.bus, child.path, "org.a11y.atspi.Accessible", "GetIndexInParent", {}, "i"});
        if (!index.ok()) return index.error;
        int32_t at = index.values().int32();
        if (at < 0) return AXError::illegalArgument;
        indexes.push_back(at);
    }
    // One child replaces the selection by itself in single-choice lists; for more, the old choice
    // is cleared first.
    if (indexes.size() != 1) {
        AXError cleared = atspiDoneOrFailure(bus.call({container.bus, container.path, "org.a11y.atspi.Selection", "ClearSelection", {}, "b"}));
        if (cleared != AXError::success) return cleared;
    }
    for (int32_t index : indexes) {
        AXError chosen = atspiDoneOrFailure(
            bus.call({container.bus, container.path, "org.a11y.atspi.Selection", "SelectChild", {index}, "b"}));
        // Stops at the first refusal, without undoing the choices already made.
        if (chosen != AXError::success) return chosen;
    }
    return AXError::success;
}

}  // namespace tactory
