#pragma once

// One tool as data: what tools/list shows of it, and the handler that tools/call runs.

#include <nlohmann/json.hpp>
#include <string>

#include "ComputerUseService.h"
#include "ToolCallResult.h"

namespace tactory {

// Reads the tool's arguments and makes one service call. Arguments are read in a fixed order, so
// the first bad one in that order is the one reported; names the tool does not know are ignored.
// Throws ComputerUseError for bad arguments and passes on what the service throws.
using ToolHandler = ToolCallResult (*)(ComputerUseService& service, const nlohmann::json& arguments);

struct ToolDefinition {
    std::string name;
    std::string description;
    nlohmann::json annotations = nlohmann::json::object();
    nlohmann::json inputSchema = nlohmann::json::object();
    ToolHandler handler = nullptr;

    // "name", "description", "inputSchema", and "annotations" when they are not empty.
    nlohmann::json asDictionary() const;
};

}  // namespace tactory
