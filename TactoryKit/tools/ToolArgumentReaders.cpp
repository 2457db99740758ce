/*
 * Turns loosely typed JSON arguments into the values the tool handlers need. Each reader looks its
 * member up first, then either treats a wrong type as absent or throws, depending on how strict
 * that argument is. Integers take a path of their own that avoids double, and floating values are
 * checked for being finite and in range before they are cast. The readers share no state.
 */
#include "ToolArgumentReaders.h"

#include <cmath>
#include <limits>

#include "ComputerUseError.h"
#include "TextUtilities.h"

namespace tactory {
namespace {

using nlohmann::json;

// 2^63 is exactly representable as a double; the signed 64-bit range is [-2^63, 2^63).
constexpr double twoToThe63 = 9223372036854775808.0;

// The upper bound is exclusive because 2^63 itself does not fit. The largest int64_t cannot serve
// as the bound, since it rounds up to 2^63 as a double.
bool insideInt64Range(double wholeValue) { return wholeValue >= -twoToThe63 && wholeValue < twoToThe63; }

// The pointer refers into the arguments and lives only as long as they do. A member that is
// present but null yields a pointer to a JSON null, not nullptr, so strict readers reject it
// instead of treating it as missing.
const json* member(const json& arguments, std::string_view key) {
    if (!arguments.is_object()) return nullptr;
    auto found = arguments.find(std::string(key));
    return found == arguments.end() ? nullptr : &*found;
}

// The value of a JSON integer that fits in 64 signed bits; absent for every other value.
// Larger unsigned integers are read like floating values by the callers.
std::optional<int64_t> exactInt64(const json& value) {
    // Tested first because is_number_integer is true for unsigned values as well, and reading a
    // large one as int64_t would change its value.
    if (value.is_number_unsigned()) {
        auto unsignedValue = value.get<uint64_t>();
        if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(unsignedValue);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::nullopt;
}

[[noreturn]] void failMissing(std::string_view key) {
    throw ComputerUseError::message("Missing required argument: " + std::string(key));
}

[[noreturn]] void failExpected(std::string_view key, std::string_view expectedDescription) {
    throw ComputerUseError::invalidArguments(std::string(key) + " must be " + std::string(expectedDescription));
}

}  // namespace

std::string requireString(std::string_view key, const json& arguments) {
    const json* value = member(arguments, key);
    // A wrong type and an empty string are both reported as missing.
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) failMissing(key);
    return value->get<std::string>();
}

std::optional<std::string> optionalString(std::string_view key, const json& arguments) {
    const json* value = member(arguments, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> optionalDouble(std::string_view key, const json& arguments) {
    const json* value = member(arguments, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

double requireDouble(std::string_view key, const json& arguments) {
    auto value = optionalDouble(key, arguments);
    if (!value) failMissing(key);
    return *value;
}

std::optional<int64_t> optionalPositiveInt(std::string_view key, const json& arguments) {
    const json* value = member(arguments, key);
    if (!value) return std::nullopt;
    return positiveInt(*value, key, "a positive integer");
}

std::optional<SnapshotTextLimit> optionalTextLimit(std::string_view key, const json& arguments) {
    const json* value = member(arguments, key);
    if (!value) return std::nullopt;
    if (value->is_string()) {
        // The lowercased text is compared, so "MAX" and "Max" work too. A number in quotes, such
        // as "500", is refused.
        if (lowercasedUnicode(value->get_ref<const std::string&>()) == SnapshotTextLimit::maxKeyword) {
            return SnapshotTextLimit::max();
        }
        throw ComputerUseError::invalidArguments(std::string(key) + " must be a positive integer or max");
    }
    return SnapshotTextLimit::count(positiveInt(*value, key, "a positive integer or max"));
}

std::optional<std::string> optionalElementIndex(const json& arguments) {
    return normalizedElementIndexArgument(member(arguments, "element_index"));
}

std::string requireElementIndex(const json& arguments) {
    auto index = optionalElementIndex(arguments);
    if (!index) failMissing("element_index");
    return *index;
}

int64_t clickCountArgument(const json& arguments) {
    const json* value = member(arguments, "click_count");
    if (!value || !value->is_number()) return 1;
    // Keeps large integers exact; through a double, 9007199254740993 would become
    // 9007199254740992.
    if (auto integer = exactInt64(*value)) return *integer;
    double number = value->get<double>();
    if (!std::isfinite(number)) throw ComputerUseError::invalidArguments("click_count must be a finite number");
    // Truncation comes before the range check, so the value checked is the one cast: 2.9 gives 2
    // and -0.5 gives 0.
    double whole = std::trunc(number);
    if (!insideInt64Range(whole)) {
        throw ComputerUseError::invalidArguments("click_count is outside the supported integer range");
    }
    return static_cast<int64_t>(whole);
}

// Tries the exact integer path first and uses the floating path only for numbers it cannot take.
// So 3 and 3.0 both give 3, 0 fails at once, and an unsigned value of 2^63 goes on to fail the
// range check.
int64_t positiveInt(const json& value, std::string_view key, std::string_view expectedDescription) {
    if (auto integer = exactInt64(value)) {
        if (*integer >= 1) return *integer;
        failExpected(key, expectedDescription);
    }
    // Floating values and unsigned integers past the signed range; booleans are not numbers here.
    if (value.is_number()) return validatePositiveWholeNumber(value.get<double>(), key, expectedDescription);
    failExpected(key, expectedDescription);
}

// The order of checks decides the message: 2.5 is "must be ...", 1e19 is outside the range, and
// 0.0 or -4.0 passes both and fails at the end.
int64_t validatePositiveWholeNumber(double value, std::string_view key, std::string_view expectedDescription) {
    if (!std::isfinite(value) || std::trunc(value) != value) failExpected(key, expectedDescription);
    // Has to precede the cast, which is undefined for a double outside the target range.
    if (!insideInt64Range(value)) {
        throw ComputerUseError::invalidArguments(std::string(key) + " is outside the supported integer range");
    }
    auto integer = static_cast<int64_t>(value);
    if (integer < 1) failExpected(key, expectedDescription);
    return integer;
}

std::optional<std::string> normalizedElementIndexArgument(const json* value) {
    if (!value) return std::nullopt;
    if (value->is_string()) {
        // The text is not parsed or trimmed, so "007" stays "007" and need not be a number at all.
        const auto& text = value->get_ref<const std::string&>();
        if (text.empty()) return std::nullopt;
        return text;
    }
    // Gives 7 as "7" without passing through a double, which keeps large integers exact.
    if (auto integer = exactInt64(*value)) return std::to_string(*integer);
    if (value->is_number()) return normalizedElementIndexNumber(value->get<double>());
    return std::nullopt;
}

// Drops the fraction mark, so 7.0 becomes "7" like the integer. A value such as 2.5 is absent
// instead of rounded, and requireElementIndex then reports it as missing.
std::optional<std::string> normalizedElementIndexNumber(double value) {
    if (!std::isfinite(value) || std::trunc(value) != value || !insideInt64Range(value)) return std::nullopt;
    return std::to_string(static_cast<int64_t>(value));
}

}  // namespace tactory
