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

class Accessibility;

// "x=X, y=Y, w=W, h=H" with each figure truncated toward zero (saturating).
std::string renderedLocalFrame(const Rect& rect);
// Puts a blank before every upper-case letter that does not start the text.
std::string splitCamelCase(std::string_view text);
// The decimal text of a number value ("0.5", "42").
std::string decimalNumberText(const AXValue& value);
// True when `value` is the number 0 or 1 on an element of this role and role text (a check box,
// radio button or tab).
bool numericValueRepresentsBoolean(const AXValue& value, std::string_view role, std::string_view roleText);

// The displayed value and the trait words of an element.
struct DisplayedValueAndTraits {
    std::optional<std::string> value;
    std::vector<std::string> traits;
};

// The reads of one desktop's accessibility service.
class ElementReader {
public:
    explicit ElementReader(Accessibility& accessibility) : accessibility_(accessibility) {}

    Accessibility& accessibility() const { return accessibility_; }

    // An attribute's value; absent when the read fails or the value is null.
    std::optional<AXValue> copiedValue(const AXElement& element, std::string_view attribute) const;
    // A string attribute; absent when the read fails, the value is not a string, or it is blank.
    // A present string is returned as read, untrimmed.
    std::optional<std::string> stringValue(const AXElement& element, std::string_view attribute) const;
    // A list attribute whose members are all elements.
    std::optional<std::vector<AXElement>> copyArray(const AXElement& element, std::string_view attribute) const;
    // A Boolean or number attribute as a Boolean.
    std::optional<bool> boolValue(const AXElement& element, std::string_view attribute) const;
    // An element attribute; a value of any other type counts as absent.
    std::optional<AXElement> elementValue(const AXElement& element, std::string_view attribute) const;
    // The element's action names.
    std::optional<std::vector<std::string>> copyActions(const AXElement& element) const;
    // Whether the attribute can be written; a failed query counts as not settable.
    bool isSettable(const AXElement& element, std::string_view attribute) const;

    // The element's frame; relative to the window's top-left corner when window bounds are given,
    // global otherwise. Absent unless both position and size are readable.
    std::optional<Rect> resolveLocalFrame(const AXElement& element, const std::optional<Rect>& windowBounds) const;

    // A string or URL attribute after text cleaning; absent when empty or of another type.
    std::optional<std::string> urlValue(const AXElement& element, std::string_view attribute,
                                        const SnapshotTextLimit& textLimit) const;

    // The role text shown in a tree line.
    std::string roleDescription(const AXElement& element, std::string_view role,
                                const std::optional<std::string>& subrole) const;
    // The same, reading "AXSubrole" only when the role text depends on it.
    std::string roleDescriptionReadingSubrole(const AXElement& element, std::string_view role) const;

    // The displayed value: a cleaned string, "on"/"off" for Boolean-like numbers, or a decimal number.
    std::optional<std::string> sanitizedValue(const AXElement& element, const SnapshotTextLimit& textLimit) const;
    // True when `value` is the number 0 or 1 on a check box, radio button or tab.
    bool numericValueRepresentsBoolean(const AXElement& element, const AXValue& value) const;

    // "selected", "expanded", "disabled", "settable" and the value type word, in that order.
    std::vector<std::string> summarizeTraits(const AXElement& element) const;

    // The same reads for an element whose role and role text the caller holds already (the tree
    // walk reads them first), so they are not read again for every number value.
    std::optional<std::string> sanitizedValue(const AXElement& element, const SnapshotTextLimit& textLimit,
                                              std::string_view role, std::string_view roleText) const;
    std::vector<std::string> summarizeTraits(const AXElement& element, std::string_view role,
                                             std::string_view roleText) const;
    // The displayed value and the trait words from one read of "AXValue".
    DisplayedValueAndTraits displayedValueAndTraits(const AXElement& element, const SnapshotTextLimit& textLimit,
                                                    std::string_view role, std::string_view roleText) const;
    // "string", "boolean" or "float" for a settable value; absent otherwise.
    std::optional<std::string> valueTypeTrait(const AXElement& element) const;

    // The rows that can currently be seen inside `parent`, at most 20.
    std::vector<AXElement> visibleRows(const std::vector<AXElement>& rows, const AXElement& parent) const;

private:
    Accessibility& accessibility_;
};

}  // namespace tactory
