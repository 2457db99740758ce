#pragma once

// The nine tools the server offers: name, description, behaviour hints and the JSON Schema of the
// arguments, as data. `tools/list` returns them as they stand here; the argument names are the
// names the dispatcher reads.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tactory {

struct ToolDefinition {
    std::string name;
    std::string description;
    nlohmann::json annotations = nlohmann::json::object();
    nlohmann::json inputSchema = nlohmann::json::object();

    // "name", "description", "inputSchema", and "annotations" when they are not empty.
    nlohmann::json asDictionary() const;
};

struct ToolDefinitions {
    // The nine definitions in their fixed order, built once on first use.
    static const std::vector<ToolDefinition>& all();
};

}  // namespace tactory
