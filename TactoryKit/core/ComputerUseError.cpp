/*
 * Builds an error's reported text once, at construction, so description() and what() return the
 * same stored string.
 */
#include "ComputerUseError.h"

namespace tactory {
namespace {

std::string describe(ComputerUseError::Kind kind, const std::string& payload) {
    using Kind = ComputerUseError::Kind;
    switch (kind) {
        case Kind::message:
        case Kind::permissionDenied:
        case Kind::stateUnavailable:
            return payload;
        case Kind::unsupportedTool:
            return "unsupportedTool(\"" + payload + "\")";
        case Kind::invalidArguments:
            return "invalidArguments(\"" + payload + "\")";
        case Kind::appNotFound:
            return "appNotFound(\"" + payload + "\")";
    }
    return payload;
}

}  // namespace

// The members are initialized in declaration order, so payload_ already holds the moved string
// when describe() reads it; description_ must stay declared last.
ComputerUseError::ComputerUseError(Kind kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), description_(describe(kind_, payload_)) {}

}  // namespace tactory
