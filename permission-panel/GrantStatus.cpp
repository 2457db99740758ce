/*
 * Turns a small JSON status file into two permission flags, with every failure on the way ending
 * in flags that are false.
 */
#include "GrantStatus.h"

#include <nlohmann/json.hpp>

#include "BoundedFile.h"

namespace corvane {
namespace {

bool booleanMember(const nlohmann::json& object, const char* key) {
    auto member = object.find(key);
    // The type test must precede get, which throws on a mismatch; 1 or "true" reads as false.
    return member != object.end() && member->is_boolean() && member->get<bool>();
}

}  // namespace

GrantStatus GrantStatus::parse(const std::string& text) {
    // With exceptions off, malformed text yields a discarded value.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return {};
    return {booleanMember(document, "accessibility"), booleanMember(document, "screenRecording")};
}

GrantStatus GrantStatus::read(const std::optional<std::string>& path) {
    if (!path) return {};
    auto text = readBoundedRegularFile(*path, maxStatusFileBytes);
    if (!text) return {};
    return parse(*text);
}

}  // namespace corvane
