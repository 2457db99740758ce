#pragma once

// The behaviour hints tools/list shows: one set for the tools that only look at the desktop, one
// for the tools that act on an app.

#include <nlohmann/json.hpp>

namespace tactory {

const nlohmann::json& readOnlyToolAnnotations();
const nlohmann::json& actionToolAnnotations();

}  // namespace tactory
