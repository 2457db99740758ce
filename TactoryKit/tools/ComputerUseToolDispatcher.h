#pragma once

// Runs a tool by name: looks the name up in the tool list and hands the arguments to its handler,
// which makes one ComputerUseService call.

#include <string>

#include <nlohmann/json.hpp>

#include "ComputerUseService.h"
#include "ToolCallResult.h"

namespace tactory {

class ComputerUseToolDispatcher {
public:
    explicit ComputerUseToolDispatcher(ComputerUseService& service) : service_(service) {}

    // Throws ComputerUseError for unknown tools and bad arguments; passes on what the service throws.
    ToolCallResult callTool(const std::string& name, const nlohmann::json& arguments);
    // Never throws: an error becomes a text result with isError true.
    ToolCallResult callToolAsResult(const std::string& name, const nlohmann::json& arguments);

private:
    ComputerUseService& service_;
};

}  // namespace tactory
