/*
 * Builds each set of hints once on first use and hands out references to the shared constant
 * objects.
 */
#include "ToolAnnotations.h"

namespace tactory {

const nlohmann::json& readOnlyToolAnnotations() {
    static const nlohmann::json annotations = {
        {"destructiveHint", false}, {"idempotentHint", true}, {"openWorldHint", false}, {"readOnlyHint", true}};
    return annotations;
}

const nlohmann::json& actionToolAnnotations() {
    // Says nothing about idempotence or read-only behaviour.
    static const nlohmann::json annotations = {{"destructiveHint", false}, {"openWorldHint", false}};
    return annotations;
}

}  // namespace tactory
