/*
 * Builds JSON Schema fragments as plain JSON values. The helpers by type stack: the base one sets
 * type and description, and the narrower ones add a keyword such as enum or minimum to its result.
 * The finished fragments travel in argument records to the object builder, which joins them into
 * one tool's input schema.
 */
#include "ToolSchemas.h"

#include "SnapshotLimits.h"

namespace tactory {
namespace {

using nlohmann::json;

json typedSchema(const char* type, const std::string& description) {
    json schema = json::object();
    schema["type"] = type;
    schema["description"] = description;
    return schema;
}

}  // namespace

json toolInputSchema(const std::vector<ToolArgument>& arguments) {
    json properties = json::object();
    json required = json::array();
    for (const auto& argument : arguments) {
        // A repeated name would keep only its last schema here but could enter the required list
        // twice, so names must differ within one tool.
        properties[argument.name] = argument.schema;
        if (argument.required) required.push_back(argument.name);
    }
    json schema = json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    schema["additionalProperties"] = false;
    // Older JSON Schema drafts reject an empty required array, so the key is added only when it
    // has entries.
    if (!required.empty()) schema["required"] = std::move(required);
    return schema;
}

json stringSchema(const std::string& description) { return typedSchema("string", description); }

json enumSchema(const std::string& description, const std::vector<std::string>& values) {
    json schema = stringSchema(description);
    schema["enum"] = values;
    return schema;
}

json numberSchema(const std::string& description) { return typedSchema("number", description); }

json integerSchema(const std::string& description) { return typedSchema("integer", description); }

json positiveIntegerSchema(const std::string& description) {
    json schema = integerSchema(description);
    schema["minimum"] = 1;
    return schema;
}

json textLimitSchema(const std::string& description) {
    json count = json::object();
    count["type"] = "integer";
    count["minimum"] = 1;
    json keyword = json::object();
    keyword["type"] = "string";
    keyword["enum"] = json::array({SnapshotTextLimit::maxKeyword});
    json schema = json::object();
    // Either branch may match: 500 passes as a count and the keyword passes as a string, while 0
    // and other strings fail both. The description sits outside the branches because it covers
    // both.
    schema["anyOf"] = json::array({std::move(count), std::move(keyword)});
    schema["description"] = description;
    return schema;
}

ToolArgument appArgument() { return requiredArgument("app", stringSchema("App name or bundle identifier")); }

ToolArgument elementIdentifierArgument() {
    return requiredArgument("element_index", stringSchema("Element identifier"));
}

}  // namespace tactory
