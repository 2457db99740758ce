#include "AtspiWrites.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "AtspiBus.h"
#include "AtspiHandles.h"
#include "AtspiProperties.h"
#include "AtspiNodeFacts.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The byte offsets at which the code points of `text` start, and the text's length at the end.
std::vector<size_t> characterStarts(std::string_view text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isContinuationByte(text[i])) starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

gint32 clampedOffset(int64_t offset) {
    return static_cast<gint32>(std::clamp<int64_t>(offset, 0, std::numeric_limits<gint32>::max()));
}

AtspiReply textCall(AtspiBus& bus, const AtspiRef& ref, const char* interface, const char* method, GVariant* parameters,
                    const char* replyType) {
    return bus.call({ref.bus, ref.path, interface, method, parameters, replyType});
}

AXError setTextContents(AtspiBus& bus, const AtspiRef& ref, const std::string& text) {
    return atspiDoneOrFailure(
        textCall(bus, ref, "org.a11y.atspi.EditableText", "SetTextContents", g_variant_new("(s)", text.c_str()), "(b)"));
}

AXError writeText(AtspiBus& bus, const AtspiNode& node, const std::string& text) {
    if (!(node.interfaces & AtspiInterface::editableText)) return AXError::attributeUnsupported;
    const AtspiRef& ref = node.ref;
    AtspiReply current =
        textCall(bus, ref, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), "(s)");
    if (!current.ok()) {
        if (current.error == AXError::cannotComplete || current.error == AXError::invalidUIElement) return current.error;
        return setTextContents(bus, ref, text);
    }
    const char* old = nullptr;
    g_variant_get(current.body.get(), "(&s)", &old);
    AtspiTextEdit edit = atspiSmallestTextEdit(old ? old : "", text);
    if (edit.deleted > 0) {
        AXError deleted = atspiDoneOrFailure(textCall(bus, ref, "org.a11y.atspi.EditableText", "DeleteText",
                                                 g_variant_new("(ii)", clampedOffset(edit.offset),
                                                               clampedOffset(edit.offset + edit.deleted)),
                                                 "(b)"));
        if (deleted == AXError::cannotComplete || deleted == AXError::invalidUIElement) return deleted;
        if (deleted != AXError::success) return setTextContents(bus, ref, text);
    }
    if (!edit.inserted.empty()) {
        // The length in bytes: GTK counts bytes; Qt takes at most that many of its characters, which
        // is the whole text.
        AXError inserted = atspiDoneOrFailure(textCall(bus, ref, "org.a11y.atspi.EditableText", "InsertText",
                                                  g_variant_new("(isi)", clampedOffset(edit.offset), edit.inserted.c_str(),
                                                                clampedOffset(int64_t(edit.inserted.size()))),
                                                  "(b)"));
        if (inserted == AXError::cannotComplete || inserted == AXError::invalidUIElement) return inserted;
        // An app that refused the insertion after the deletion went through still gets the whole text.
        if (inserted != AXError::success) return setTextContents(bus, ref, text);
    }
    return AXError::success;
}

AXError writeNumber(AtspiBus& bus, const AtspiNode& node, double number) {
    if (!(node.interfaces & AtspiInterface::value) || !isAtspiSettableRangeRole(node.role)) return AXError::attributeUnsupported;
    if (!std::isfinite(number)) return AXError::illegalArgument;
    AtspiReply reply = bus.call({node.ref.bus, node.ref.path, "org.freedesktop.DBus.Properties", "Set",
                                 g_variant_new("(ssv)", "org.a11y.atspi.Value", "CurrentValue", g_variant_new_double(number)),
                                 nullptr});
    return reply.ok() ? AXError::success : reply.error;
}

}  // namespace

AXError atspiDoneOrFailure(const AtspiReply& reply) {
    if (!reply.ok()) return reply.error;
    gboolean done = TRUE;
    if (g_variant_is_of_type(reply.body.get(), G_VARIANT_TYPE("(b)"))) g_variant_get(reply.body.get(), "(b)", &done);
    return done ? AXError::success : AXError::failure;
}

VariantPtr atspiProperty(AtspiBus& bus, const AtspiRef& ref, const char* interface, const char* property,
                                        const char* type) {
    AtspiReply reply = bus.call({ref.bus, ref.path, "org.freedesktop.DBus.Properties", "Get",
                                 g_variant_new("(ss)", interface, property), "(v)"});
    if (!reply.ok()) return nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(reply.body.get(), "(v)", &boxed);
    if (!boxed) return nullptr;
    VariantPtr value(boxed);
    if (!g_variant_is_of_type(boxed, G_VARIANT_TYPE(type))) return nullptr;
    return value;
}

int64_t atspiCharacterCount(std::string_view text) {
    return std::count_if(text.begin(), text.end(), [](char byte) { return !isContinuationByte(byte); });
}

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
    while (suffix < fromCount - prefix && suffix < toCount - prefix &&
           character(from, fromStarts, fromCount - 1 - suffix) == character(to, toStarts, toCount - 1 - suffix)) {
        ++suffix;
    }
    AtspiTextEdit edit;
    edit.offset = int64_t(prefix);
    edit.deleted = int64_t(fromCount - prefix - suffix);
    edit.inserted = std::string(to.substr(toStarts[prefix], toStarts[toCount - suffix] - toStarts[prefix]));
    return edit;
}

std::optional<double> atspiNumberFromText(std::string_view text) {
    std::string trimmed = trimmedWhitespaceAndNewlines(text);
    std::string_view digits = trimmed;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    double number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

AXError atspiWriteValue(AtspiBus& bus, const AtspiNode& node, const AXValue& value) {
    if (auto text = value.get<std::string>()) {
        // A range takes its number written as text (a slider set to "30").
        if (isAtspiSettableRangeRole(node.role) && (node.interfaces & AtspiInterface::value)) {
            if (auto number = atspiNumberFromText(*text)) return writeNumber(bus, node, *number);
            if (!(node.interfaces & AtspiInterface::editableText)) return AXError::illegalArgument;
        }
        return writeText(bus, node, *text);
    }
    if (auto number = value.numberValue(); number && !value.is<bool>()) return writeNumber(bus, node, *number);
    return AXError::illegalArgument;
}

AXResult<AXValue> atspiSelectedTextRange(AtspiBus& bus, const AtspiRef& ref) {
    AtspiReply selections = textCall(bus, ref, "org.a11y.atspi.Text", "GetNSelections", nullptr, "(i)");
    if (selections.ok()) {
        gint32 count = 0;
        g_variant_get(selections.body.get(), "(i)", &count);
        if (count > 0) {
            AtspiReply range = textCall(bus, ref, "org.a11y.atspi.Text", "GetSelection", g_variant_new("(i)", 0), "(ii)");
            gint32 start = 0, end = 0;
            if (range.ok()) g_variant_get(range.body.get(), "(ii)", &start, &end);
            if (range.ok() && start >= 0 && end > start) return AXValue(TextRange{start, end - start});
        }
    }
    auto offset = atspiProperty(bus, ref, "org.a11y.atspi.Text", "CaretOffset", "i");
    if (!offset) return AXError::noValue;
    gint32 at = g_variant_get_int32(offset.get());
    if (at < 0) return AXError::noValue;
    return AXValue(TextRange{at, 0});
}

AXError atspiSetCaret(AtspiBus& bus, const AtspiRef& ref, const AXValue& value) {
    auto range = value.get<TextRange>();
    if (!range || range->location < 0) return AXError::illegalArgument;
    if (range->length != 0) return AXError::attributeUnsupported;
    return atspiDoneOrFailure(textCall(bus, ref, "org.a11y.atspi.Text", "SetCaretOffset",
                                  g_variant_new("(i)", clampedOffset(range->location)), "(b)"));
}

AXResult<AXValue> atspiNumberOfCharacters(AtspiBus& bus, const AtspiRef& ref) {
    auto count = atspiProperty(bus, ref, "org.a11y.atspi.Text", "CharacterCount", "i");
    if (!count) return AXError::noValue;
    return AXValue(int64_t(std::max(0, g_variant_get_int32(count.get()))));
}

AXResult<AXValue> atspiSelectedChildren(AtspiBus& bus, const AtspiRef& ref) {
    auto number = atspiProperty(bus, ref, "org.a11y.atspi.Selection", "NSelectedChildren", "i");
    if (!number) return AXError::noValue;
    gint32 selected = g_variant_get_int32(number.get());
    AXValue::List children;
    // A list that claims an absurd count is read up to a bound.
    for (gint32 index = 0; index < std::min(selected, 1024); ++index) {
        AtspiReply child = bus.call({ref.bus, ref.path, "org.a11y.atspi.Selection", "GetSelectedChild",
                                     g_variant_new("(i)", index), "((so))"});
        if (!child.ok()) return child.error;
        const char *childBus = nullptr, *childPath = nullptr;
        g_variant_get(child.body.get(), "((&s&o))", &childBus, &childPath);
        AtspiRef childRef{childBus ? childBus : "", childPath ? childPath : ""};
        if (childRef.isNull()) continue;
        children.push_back(AXValue(atspiElement(childRef)));
    }
    return AXValue(std::move(children));
}

AXError atspiSelectChildren(AtspiBus& bus, const AtspiRef& container, const std::vector<AtspiRef>& children) {
    std::vector<gint32> indexes;
    for (const auto& child : children) {
        if (child.bus != container.bus) return AXError::illegalArgument;
        AtspiReply index = bus.call({child.bus, child.path, "org.a11y.atspi.Accessible", "GetIndexInParent", nullptr, "(i)"});
        if (!index.ok()) return index.error;
        gint32 at = -1;
        g_variant_get(index.body.get(), "(i)", &at);
        if (at < 0) return AXError::illegalArgument;
        indexes.push_back(at);
    }
    // One child replaces the selection by itself in single-choice lists; for more, the old choice
    // is cleared first.
    if (indexes.size() != 1) {
        AXError cleared = atspiDoneOrFailure(bus.call({container.bus, container.path, "org.a11y.atspi.Selection", "ClearSelection", nullptr, "(b)"}));
        if (cleared != AXError::success) return cleared;
    }
    for (gint32 index : indexes) {
        AXError chosen = atspiDoneOrFailure(
            bus.call({container.bus, container.path, "org.a11y.atspi.Selection", "SelectChild", g_variant_new("(i)", index), "(b)"}));
        if (chosen != AXError::success) return chosen;
    }
    return AXError::success;
}

}  // namespace tactory
