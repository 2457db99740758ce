#pragma once

// What each tool asks of the service: one value per tool, as the tool's handler reads it from the
// call's JSON arguments beside the tool's schema (TactoryKit/tools/<Name>Tool.cpp). Defaults are
// the tools' defaults. Element indexes stay text: the service reads them against its latest state.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "ClickMethod.h"
#include "Geometry.h"
#include "SnapshotLimits.h"

namespace tactory {

struct GetAppStateArguments {
    std::string app;
    SnapshotTextLimit textLimit = SnapshotTextLimit::defaults();
    AccessibilityTreeLimits treeLimits = AccessibilityTreeLimits::defaults();
};

// An element of the latest state, by its number as given ("element_index").
struct ClickElement {
    std::string index;
    friend bool operator==(const ClickElement&, const ClickElement&) = default;
};
// A point of the latest screenshot, in its pixels ("x", "y").
struct ClickPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const ClickPoint&, const ClickPoint&) = default;
};
using ClickTarget = std::variant<ClickElement, ClickPoint>;

struct ClickArguments {
    std::string app;
    // Absent when the call names neither an element nor both coordinates; an element wins over a
    // point.
    std::optional<ClickTarget> target;
    int64_t clickCount = 1;
    // As given: the service reads it (any letter case) and refuses what it does not know.
    std::string mouseButton = "left";
    ClickMethod clickMethod = ClickMethod::automatic;
};

struct SecondaryActionArguments {
    std::string app;
    std::string elementIndex;
    std::string action;
};

struct ScrollArguments {
    std::string app;
    std::string direction;
    std::string elementIndex;
    double pages = 1;
};

// Both points in screenshot pixels.
struct DragArguments {
    std::string app;
    Point from;
    Point to;
};

struct TypeTextArguments {
    std::string app;
    std::string text;
};

struct PressKeyArguments {
    std::string app;
    std::string key;
};

struct SetValueArguments {
    std::string app;
    std::string elementIndex;
    std::string value;
};

}  // namespace tactory
