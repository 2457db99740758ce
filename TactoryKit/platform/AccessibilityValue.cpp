/*
 * Reads a typed value as a number or as a list of elements, giving nothing when the stored type
 * does not fit.
 */
#include "AccessibilityValue.h"

namespace tactory {

std::optional<double> AXValue::numberValue() const {
    if (auto b = get<bool>()) return *b ? 1.0 : 0.0;
    if (auto i = get<int64_t>()) return static_cast<double>(*i);
    if (auto d = get<double>()) return *d;
    return std::nullopt;
}

std::optional<std::vector<AXElement>> AXValue::elementList() const {
    auto list = get<List>();
    if (!list) return std::nullopt;
    std::vector<AXElement> elements;
    elements.reserve(list->size());
    for (const auto& member : *list) {
        auto element = member.get<AXElement>();
        // One member of another type rejects the whole list, whereas an empty list gives an empty
        // vector.
        if (!element) return std::nullopt;
        elements.push_back(*element);
    }
    return elements;
}

}  // namespace tactory
