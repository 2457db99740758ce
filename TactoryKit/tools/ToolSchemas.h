#pragma once

// The pieces of the tools' input schemas (JSON Schema, as tools/list shows it): the argument
// schemas by type, and the arguments several tools share under the same name and text.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tactory {

// One argument of a tool: its name, its schema, and whether the tool requires it.
struct ToolArgument {
    std::string name;
    nlohmann::json schema;
    bool required;
};

inline ToolArgument requiredArgument(std::string name, nlohmann::json schema) {
    return {std::move(name), std::move(schema), true};
}
inline ToolArgument optionalArgument(std::string name, nlohmann::json schema) {
    return {std::move(name), std::move(schema), false};
}

// An object of exactly these arguments: "properties", "additionalProperties" false, and
// "required" with the required names in the order given (left out when none is required).
nlohmann::json toolInputSchema(const std::vector<ToolArgument>& arguments);

nlohmann::json stringSchema(const std::string& description);
// A string that must be one of `values`.
nlohmann::json enumSchema(const std::string& description, const std::vector<std::string>& values);
nlohmann::json numberSchema(const std::string& description);
nlohmann::json integerSchema(const std::string& description);
// An integer of at least 1.
nlohmann::json positiveIntegerSchema(const std::string& description);
// A positive count of characters, or the keyword "max" for no limit.
nlohmann::json textLimitSchema(const std::string& description);

// Every tool's "app" argument, required.
ToolArgument appArgument();
// The required "element_index" of the tools that act on one numbered element.
ToolArgument elementIdentifierArgument();

}  // namespace tactory
