#pragma once

// Lenient typed readers of tool arguments. Each takes the arguments object (string keys, JSON
// values; anything that is not an object reads as empty) and either returns the coerced value or
// throws ComputerUseError with the text the host sees.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "SnapshotLimits.h"
#include "ToolArguments.h"

namespace tactory {

// A member that exists, is a string and is not empty (blanks count as text); otherwise
// message "Missing required argument: <key>".
std::string requireString(std::string_view key, const nlohmann::json& arguments);
// The member when it is a string; anything else is absent.
std::optional<std::string> optionalString(std::string_view key, const nlohmann::json& arguments);
// The member when it is a JSON number, as a double; anything else (strings, booleans) is absent.
std::optional<double> optionalDouble(std::string_view key, const nlohmann::json& arguments);
// optionalDouble, with an absent value failing as "Missing required argument: <key>".
double requireDouble(std::string_view key, const nlohmann::json& arguments);
// Absent when missing; otherwise positiveInt with "a positive integer".
std::optional<int64_t> optionalPositiveInt(std::string_view key, const nlohmann::json& arguments);
// Absent when missing; the string "max" in any case means no limit; other strings fail with
// invalidArguments "<key> must be a positive integer or max"; other values go through positiveInt.
std::optional<SnapshotTextLimit> optionalTextLimit(std::string_view key, const nlohmann::json& arguments);
// "element_index" through normalizedElementIndexArgument.
std::optional<std::string> optionalElementIndex(const nlohmann::json& arguments);
// optionalElementIndex, with an absent value failing as "Missing required argument: element_index".
std::string requireElementIndex(const nlohmann::json& arguments);
// The number of clicks: the number truncated toward zero, 1 when absent or not a number. A value
// that is not finite or lies outside the signed 64-bit range fails with invalidArguments.
int64_t clickCountArgument(const nlohmann::json& arguments);

// A positive integer from any JSON value: integers as they are, whole floating values converted;
// booleans, strings, null, arrays and objects fail with invalidArguments "<key> must be <expected>".
int64_t positiveInt(const nlohmann::json& value, std::string_view key, std::string_view expectedDescription);
// A finite, whole value of at least 1 inside the signed 64-bit range, as an integer. Otherwise
// invalidArguments "<key> must be <expected>" or "<key> is outside the supported integer range".
int64_t validatePositiveWholeNumber(double value, std::string_view key, std::string_view expectedDescription);

// Each tool's arguments, read in the order the tool reads them (the first bad one in that order is
// the one reported); each is defined in the tool's own file, beside its schema.
GetAppStateArguments readGetAppStateArguments(const nlohmann::json& arguments);
ClickArguments readClickArguments(const nlohmann::json& arguments);
SecondaryActionArguments readSecondaryActionArguments(const nlohmann::json& arguments);
ScrollArguments readScrollArguments(const nlohmann::json& arguments);
DragArguments readDragArguments(const nlohmann::json& arguments);
TypeTextArguments readTypeTextArguments(const nlohmann::json& arguments);
PressKeyArguments readPressKeyArguments(const nlohmann::json& arguments);
SetValueArguments readSetValueArguments(const nlohmann::json& arguments);

// An element index as text: a non-empty string as it is, a 64-bit integer in decimal, other numbers
// through normalizedElementIndexNumber; anything else (booleans, empty strings) is absent.
// `value` is null when the member is missing.
std::optional<std::string> normalizedElementIndexArgument(const nlohmann::json* value);
// The decimal text of a finite, whole value in [-2^63, 2^63); otherwise absent.
std::optional<std::string> normalizedElementIndexNumber(double value);

}  // namespace tactory
