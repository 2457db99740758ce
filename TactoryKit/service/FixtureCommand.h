#pragma once

// One command to the test fixture app, which is driven through its published state instead of
// accessibility. Fields not used by a kind are absent.

#include <optional>
#include <string>

namespace tactory {

struct FixtureCommand {
    std::string kind;  // "click", "scroll", "drag", "type_text", "press_key", "set_value"
    std::string identifier;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> toX;
    std::optional<double> toY;
    std::optional<std::string> direction;
    std::optional<double> pages;
    std::optional<std::string> value;
    friend bool operator==(const FixtureCommand&, const FixtureCommand&) = default;
};

}  // namespace tactory
