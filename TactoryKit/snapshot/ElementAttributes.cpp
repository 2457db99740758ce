/*
 * Reads the attributes of accessibility elements and turns them into the text, traits and frames
 * of a snapshot. Attribute values all come through one reader that treats a null element, a failed
 * call and a null value alike as absent, so the code above it deals only with optionals. Values
 * and traits must tell an on/off state from a plain number, which depends on the element's role.
 * Shared templates therefore take that test as a parameter: one form reads the role from the
 * element, the other uses a role and role text the caller already has, which saves calls to the
 * app.
 */
#include "ElementAttributes.h"

#include <charconv>
#include <cmath>

#include "AccessibilityVocabulary.h"
#include "AccessibilitySnapshot.h"
#include "TextUtilities.h"
#include "Platform.h"

namespace tactory {
namespace {

// The caller passes in the settable answer, so it is not asked for twice. An element that is not
// settable gets no type trait, and its value is not read.
template <class RepresentsBoolean>
std::optional<std::string> valueTypeTraitGivenSettable(const ElementReader& read, const AXElement& element,
                                                       bool settable, RepresentsBoolean representsBoolean) {
    if (!settable) return std::nullopt;
    auto value = read.copiedValue(element, ax::attribute::value);
    if (!value) return std::nullopt;
    if (value->is<std::string>()) return "string";
    if (value->isNumber()) return representsBoolean(*value) ? "boolean" : "float";
    return std::nullopt;
}

template <class RepresentsBoolean>
std::optional<std::string> displayedValue(const std::optional<AXValue>& value, const SnapshotTextLimit& textLimit,
                                          RepresentsBoolean representsBoolean) {
    if (!value) return std::nullopt;
    if (auto text = value->get<std::string>()) {
        // A blank text counts as no value at all, not as an empty one.
        if (isBlank(*text)) return std::nullopt;
        std::string cleaned = cleanedDisplayText(*text, textLimit);
        if (cleaned.empty()) return std::nullopt;
        return cleaned;
    }
    if (!value->isNumber()) return std::nullopt;
    // Both forms of the test say yes only after numberValue gave 0 or 1, so there is a number to
    // dereference here.
    if (representsBoolean(*value)) return *value->numberValue() != 0 ? "on" : "off";
    return decimalNumberText(*value);
}

template <class RepresentsBoolean>
std::optional<std::string> sanitizedValueWith(const ElementReader& read, const AXElement& element,
                                              const SnapshotTextLimit& textLimit, RepresentsBoolean representsBoolean) {
    return displayedValue(read.copiedValue(element, ax::attribute::value), textLimit, representsBoolean);
}

template <class RepresentsBoolean>
std::vector<std::string> summarizeTraitsWith(const ElementReader& read, const AXElement& element,
                                             RepresentsBoolean representsBoolean) {
    std::vector<std::string> traits;
    // Comparing the optional with true or false leaves out an absent attribute: an element that
    // does not report whether it is enabled is not called disabled.
    if (read.boolValue(element, ax::attribute::selected) == true) traits.push_back("selected");
    if (read.boolValue(element, ax::attribute::expanded) == true) traits.push_back("expanded");
    if (read.boolValue(element, ax::attribute::enabled) == false) traits.push_back("disabled");
    bool settable = read.isSettable(element, ax::attribute::value);
    if (settable) traits.push_back("settable");
    if (auto trait = valueTypeTraitGivenSettable(read, element, settable, representsBoolean)) traits.push_back(*trait);
    return traits;
}

// The returned test holds references to both arguments, so it must not outlive them; the callers
// here use it within a single call.
auto readingRepresentsBoolean(const ElementReader& read, const AXElement& element) {
    return [&read, &element](const AXValue& value) { return read.numericValueRepresentsBoolean(element, value); };
}

// Copies only the views, so the characters behind role and roleText must stay alive while the test
// is in use.
auto knownRepresentsBoolean(std::string_view role, std::string_view roleText) {
    return [role, roleText](const AXValue& value) { return numericValueRepresentsBoolean(value, role, roleText); };
}

// The subrole comes as a callable so that it is fetched only when the role and the element's own
// description have not settled the answer; for one caller that fetch is another read from the app.
template <class Subrole>
std::string roleDescriptionWith(const ElementReader& read, const AXElement& element, std::string_view role,
                                Subrole subrole) {
    if (role == ax::role::row) return "row";
    if (role == ax::role::group) return "container";
    // An empty text is a deliberate answer here, unlike the absent results elsewhere.
    if (role == ax::role::menuBarItem) return "";
    if (role == ax::role::link) return "link";
    // A web area's own description keeps its letter case, while those of the roles handled below
    // are lower-cased.
    if (role == ax::role::webArea) return read.stringValue(element, ax::attribute::roleDescription).value_or("HTML 内容");
    if (auto description = read.stringValue(element, ax::attribute::roleDescription)) return lowercasedUnicode(*description);
    if (subrole() == ax::subrole::standardWindow) return "standard window";
    std::string_view bare = role;
    if (bare.starts_with("AX")) bare.remove_prefix(2);
    // The last resort builds words from the role name: "AXScrollArea" loses its prefix, splits
    // into "Scroll Area" and ends as "scroll area".
    return lowercasedUnicode(splitCamelCase(bare));
}

}  // namespace

std::optional<AXValue> ElementReader::copiedValue(const AXElement& element, std::string_view attribute) const {
    if (element.isNull()) return std::nullopt;
    auto result = accessibility_.copyAttributeValue(element, attribute);
    if (!result.ok() || result->isNull()) return std::nullopt;
    return *result;
}

std::optional<std::string> ElementReader::stringValue(const AXElement& element, std::string_view attribute) const {
    auto value = copiedValue(element, attribute);
    if (!value) return std::nullopt;
    auto text = value->get<std::string>();
    // Blank text is treated as absent, but any other text is returned as read, with its outer
    // white space.
    if (!text || isBlank(*text)) return std::nullopt;
    return *text;
}

std::optional<std::vector<AXElement>> ElementReader::copyArray(const AXElement& element,
                                                               std::string_view attribute) const {
    auto value = copiedValue(element, attribute);
    if (!value) return std::nullopt;
    return value->elementList();
}

std::optional<bool> ElementReader::boolValue(const AXElement& element, std::string_view attribute) const {
    auto value = copiedValue(element, attribute);
    if (!value) return std::nullopt;
    // A real boolean is taken first, then any number, where everything but 0 counts as true. Other
    // types give no answer instead of false.
    if (auto flag = value->get<bool>()) return *flag;
    if (auto number = value->numberValue()) return *number != 0;
    return std::nullopt;
}

std::optional<AXElement> ElementReader::elementValue(const AXElement& element, std::string_view attribute) const {
    auto value = copiedValue(element, attribute);
    if (!value) return std::nullopt;
    auto found = value->get<AXElement>();
    if (!found || found->isNull()) return std::nullopt;
    return *found;
}

std::optional<std::vector<std::string>> ElementReader::copyActions(const AXElement& element) const {
    if (element.isNull()) return std::nullopt;
    auto result = accessibility_.copyActionNames(element);
    // A failed call gives no list, which callers can tell from an element that answers with an
    // empty one.
    if (!result.ok()) return std::nullopt;
    return *result;
}

bool ElementReader::isSettable(const AXElement& element, std::string_view attribute) const {
    if (element.isNull()) return false;
    auto result = accessibility_.isAttributeSettable(element, attribute);
    // A failed query simply means not settable here, whereas setValueAttributeIsSettable throws
    // for most errors. Describing an element should not fail because one query did.
    return result.ok() && *result;
}

std::optional<Rect> ElementReader::resolveLocalFrame(const AXElement& element,
                                                     const std::optional<Rect>& windowBounds) const {
    auto position = copiedValue(element, ax::attribute::position);
    if (!position) return std::nullopt;
    auto size = copiedValue(element, ax::attribute::size);
    if (!size) return std::nullopt;
    auto point = position->get<Point>();
    auto extent = size->get<Size>();
    if (!point || !extent) return std::nullopt;
    Rect rect{*point, *extent};
    // Without window bounds the frame stays in the coordinates the element reported, just as it
    // was read.
    if (!windowBounds) return rect;
    // The origin is subtracted only after standardizing, so it refers to the same corner as the
    // window's minimum. An element at (300, 200) in a window whose minimum is (100, 50) gets the
    // local origin (200, 150).
    Rect standard = rect.standardized();
    return Rect{{standard.origin.x - windowBounds->minX(), standard.origin.y - windowBounds->minY()}, standard.size};
}

std::string renderedLocalFrame(const Rect& rect) {
    return "x=" + std::to_string(saturatingTruncatedInt64(rect.origin.x)) +
           ", y=" + std::to_string(saturatingTruncatedInt64(rect.origin.y)) +
           ", w=" + std::to_string(saturatingTruncatedInt64(rect.size.width)) +
           ", h=" + std::to_string(saturatingTruncatedInt64(rect.size.height));
}

std::optional<std::string> ElementReader::urlValue(const AXElement& element, std::string_view attribute,
                                                   const SnapshotTextLimit& textLimit) const {
    auto value = copiedValue(element, attribute);
    if (!value) return std::nullopt;
    std::string cleaned;
    if (auto text = value->get<std::string>()) {
        cleaned = cleanedDisplayText(*text, textLimit);
    } else if (auto url = value->get<AXURL>()) {
        cleaned = cleanedDisplayText(url->absoluteString, textLimit);
    } else {
        // Only texts and URL values are accepted; a value of another type is treated as absent
        // instead of being converted.
        return std::nullopt;
    }
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

std::string ElementReader::roleDescription(const AXElement& element, std::string_view role,
                                           const std::optional<std::string>& subrole) const {
    return roleDescriptionWith(*this, element, role, [&] { return subrole; });
}

std::string ElementReader::roleDescriptionReadingSubrole(const AXElement& element, std::string_view role) const {
    // The subrole is read inside the callable, so elements settled by their role or description
    // cost no extra call.
    return roleDescriptionWith(*this, element, role, [&] { return stringValue(element, ax::attribute::subrole); });
}

std::string splitCamelCase(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // A space goes before each ASCII capital except at the very start, so runs of capitals
        // come apart: "HTMLView" becomes "H T M L View".
        if (c >= 'A' && c <= 'Z' && !out.empty()) out += ' ';
        out += c;
    }
    return out;
}

std::string decimalNumberText(const AXValue& value) {
    // Booleans and integers are written from their own type first; going through a double could
    // lose digits of a large integer.
    if (auto flag = value.get<bool>()) return *flag ? "1" : "0";
    if (auto integer = value.get<int64_t>()) return std::to_string(*integer);
    auto number = value.numberValue();
    if (!number) return "";
    double d = *number;
    // NaN and the infinities are named before the whole-number test, which is meant for values
    // that fit an integer. Negative zero does pass that test and prints as "0".
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    // Whole numbers are written without a fractional part, as integers are.
    if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<int64_t>(d));
    char buffer[64];
    // Fractions and whole numbers of 1e15 or more end up here. Without a format argument, to_chars
    // writes the shortest text that reads back as the same double, so 0.1 stays "0.1", whatever
    // the locale.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d);
    if (error != std::errc()) return "";
    return std::string(buffer, end);
}

std::optional<std::string> ElementReader::sanitizedValue(const AXElement& element,
                                                         const SnapshotTextLimit& textLimit) const {
    // Role and description are read only if the value turns out to be 0 or 1; the overload that
    // takes a role needs no such reads.
    return sanitizedValueWith(*this, element, textLimit, readingRepresentsBoolean(*this, element));
}

std::optional<std::string> ElementReader::sanitizedValue(const AXElement& element, const SnapshotTextLimit& textLimit,
                                                         std::string_view role, std::string_view roleText) const {
    return sanitizedValueWith(*this, element, textLimit, knownRepresentsBoolean(role, roleText));
}

bool ElementReader::numericValueRepresentsBoolean(const AXElement& element, const AXValue& value) const {
    auto number = value.numberValue();
    // Testing the number first spares the role reads for most values. It also means a checkbox
    // holding 2 is not a boolean: its value shows as "2" and, if settable, its type trait is
    // "float".
    if (!number || (*number != 0 && *number != 1)) return false;
    std::string role = stringValue(element, ax::attribute::role).value_or("");
    if (role == ax::role::checkBox || role == ax::role::radioButton) return true;
    // The longer lookup of the description comes last, since the two roles above already decide
    // the common cases.
    return roleDescriptionReadingSubrole(element, role) == "tab";
}

bool numericValueRepresentsBoolean(const AXValue& value, std::string_view role, std::string_view roleText) {
    auto number = value.numberValue();
    if (!number || (*number != 0 && *number != 1)) return false;
    // The comparison is exact, so roleText has to be the lower-case form that roleDescription
    // produces.
    return role == ax::role::checkBox || role == ax::role::radioButton || roleText == "tab";
}

std::vector<std::string> ElementReader::summarizeTraits(const AXElement& element) const {
    return summarizeTraitsWith(*this, element, readingRepresentsBoolean(*this, element));
}

std::vector<std::string> ElementReader::summarizeTraits(const AXElement& element, std::string_view role,
                                                        std::string_view roleText) const {
    return summarizeTraitsWith(*this, element, knownRepresentsBoolean(role, roleText));
}

DisplayedValueAndTraits ElementReader::displayedValueAndTraits(const AXElement& element,
                                                               const SnapshotTextLimit& textLimit,
                                                               std::string_view role, std::string_view roleText) const {
    auto representsBoolean = knownRepresentsBoolean(role, roleText);
    // One read serves both the displayed value and the type trait, so the two cannot disagree if
    // the app changes the value in between.
    auto value = copiedValue(element, ax::attribute::value);
    DisplayedValueAndTraits result;
    result.value = displayedValue(value, textLimit, representsBoolean);
    // Traits are added in the same order as in summarizeTraitsWith; a change to one needs the same
    // change in the other for their output to match.
    if (boolValue(element, ax::attribute::selected) == true) result.traits.push_back("selected");
    if (boolValue(element, ax::attribute::expanded) == true) result.traits.push_back("expanded");
    if (boolValue(element, ax::attribute::enabled) == false) result.traits.push_back("disabled");
    if (isSettable(element, ax::attribute::value)) {
        result.traits.push_back("settable");
        if (value && value->is<std::string>()) result.traits.push_back("string");
        if (value && value->isNumber()) result.traits.push_back(representsBoolean(*value) ? "boolean" : "float");
    }
    return result;
}

std::optional<std::string> ElementReader::valueTypeTrait(const AXElement& element) const {
    return valueTypeTraitGivenSettable(*this, element, isSettable(element, ax::attribute::value),
                                       readingRepresentsBoolean(*this, element));
}

// Picks at most 20 rows, in their given order, that overlap the parent's frame. If the parent has
// no frame or no row overlaps it, the first 20 are returned instead, so a list with rows never
// comes back empty.
std::vector<AXElement> ElementReader::visibleRows(const std::vector<AXElement>& rows, const AXElement& parent) const {
    constexpr size_t maximumRows = 20;
    auto firstRows = [&] {
        return std::vector<AXElement>(rows.begin(), rows.begin() + static_cast<long>(std::min(rows.size(), maximumRows)));
    };
    auto parentFrame = resolveLocalFrame(parent, std::nullopt);
    if (!parentFrame) return firstRows();
    std::vector<AXElement> visible;
    for (const auto& row : rows) {
        // Rows and parent are both resolved without window bounds, so their frames share one
        // coordinate system. A row whose frame cannot be read is skipped.
        auto frame = resolveLocalFrame(row, std::nullopt);
        if (frame && frame->intersects(*parentFrame)) {
            visible.push_back(row);
            // Stopping here also saves the frame reads for the remaining rows, each of which takes
            // two attribute calls.
            if (visible.size() == maximumRows) break;
        }
    }
    if (visible.empty()) return firstRows();
    return visible;
}

}  // namespace tactory
