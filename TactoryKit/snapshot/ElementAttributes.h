#pragma once

// The reads through which the tree walk and the line renderer learn everything about an element,
// and the derived texts they share: role text, displayed value, trait words, URLs and frames.
// A failed read never raises: it yields an absent value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SnapshotLimits.h"
#include "AccessibilityValue.h"
#include "Geometry.h"

namespace tactory {

// A string attribute; absent when the read fails, the value is not a string, or it is blank.
// A present string is returned as read, untrimmed.
std::optional<std::string> stringValue(const AXElement& element, std::string_view attribute);
// A list attribute whose members are all elements.
std::optional<std::vector<AXElement>> copyArray(const AXElement& element, std::string_view attribute);
// A Boolean or number attribute as a Boolean.
std::optional<bool> boolValue(const AXElement& element, std::string_view attribute);
// An element attribute; a value of any other type counts as absent.
std::optional<AXElement> elementValue(const AXElement& element, std::string_view attribute);
// The element's action names.
std::optional<std::vector<std::string>> copyActions(const AXElement& element);
// Whether the attribute can be written; a failed query counts as not settable.
bool isSettable(const AXElement& element, std::string_view attribute);

// The element's frame; relative to the window's top-left corner when window bounds are given,
// global otherwise. Absent unless both position and size are readable.
std::optional<Rect> resolveLocalFrame(const AXElement& element, const std::optional<Rect>& windowBounds);
// "x=X, y=Y, w=W, h=H" with each figure truncated toward zero (saturating).
std::string renderedLocalFrame(const Rect& rect);

// A string or URL attribute after text cleaning; absent when empty or of another type.
std::optional<std::string> urlValue(const AXElement& element, std::string_view attribute,
                                    const SnapshotTextLimit& textLimit);

// The role text shown in a tree line.
std::string roleDescription(const AXElement& element, std::string_view role,
                            const std::optional<std::string>& subrole);
// The same, reading "AXSubrole" only when the role text depends on it.
std::string roleDescriptionReadingSubrole(const AXElement& element, std::string_view role);
// Puts a blank before every upper-case letter that does not start the text.
std::string splitCamelCase(std::string_view text);

// The displayed value: a cleaned string, "on"/"off" for Boolean-like numbers, or a decimal number.
std::optional<std::string> sanitizedValue(const AXElement& element, const SnapshotTextLimit& textLimit);
// True when `value` is the number 0 or 1 on a check box, radio button or tab.
bool numericValueRepresentsBoolean(const AXElement& element, const AXValue& value);
// The decimal text of a number value ("0.5", "42").
std::string decimalNumberText(const AXValue& value);

// "selected", "expanded", "disabled", "settable" and the value type word, in that order.
std::vector<std::string> summarizeTraits(const AXElement& element);

// The same reads for an element whose role and role text the caller holds already (the tree walk
// reads them first), so they are not read again for every number value.
std::optional<std::string> sanitizedValue(const AXElement& element, const SnapshotTextLimit& textLimit,
                                          std::string_view role, std::string_view roleText);
std::vector<std::string> summarizeTraits(const AXElement& element, std::string_view role, std::string_view roleText);
// The displayed value and the trait words from one read of "AXValue".
struct DisplayedValueAndTraits {
    std::optional<std::string> value;
    std::vector<std::string> traits;
};
DisplayedValueAndTraits displayedValueAndTraits(const AXElement& element, const SnapshotTextLimit& textLimit,
                                                std::string_view role, std::string_view roleText);
bool numericValueRepresentsBoolean(const AXValue& value, std::string_view role, std::string_view roleText);
// "string", "boolean" or "float" for a settable value; absent otherwise.
std::optional<std::string> valueTypeTrait(const AXElement& element);

// The rows that can currently be seen inside `parent`, at most 20.
std::vector<AXElement> visibleRows(const std::vector<AXElement>& rows, const AXElement& parent);

}  // namespace tactory
