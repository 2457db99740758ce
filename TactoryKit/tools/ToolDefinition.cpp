/*
 * Turns a tool's data into the JSON that a client reads; the handler never goes into it.
 */
#include "ToolDefinition.h"

namespace tactory {

nlohmann::json ToolDefinition::asDictionary() const {
    nlohmann::json dictionary = nlohmann::json::object();
    dictionary["name"] = name;
    dictionary["description"] = description;
    dictionary["inputSchema"] = inputSchema;
    if (!annotations.empty()) dictionary["annotations"] = annotations;
    return dictionary;
}

}  // namespace tactory
