#pragma once

// Maps a tool name and its JSON arguments onto one ComputerUseService operation.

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
