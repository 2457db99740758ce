#pragma once

// The values that cross the seam's accessibility interface: element handles, the typed value of an
// attribute, and the accessibility error codes by which every read or action can fail.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Geometry.h"

namespace tactory {

// The accessibility error numbers. Soft failures (an attribute the element does not have, no
// value) and hard ones (the element is gone, the app does not answer) are told apart above the seam.
enum class AXError : int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    invalidUIElementObserver = -25203,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notificationUnsupported = -25207,
    notImplemented = -25208,
    notificationAlreadyRegistered = -25209,
    notificationNotRegistered = -25210,
    apiDisabled = -25211,
    noValue = -25212,
};

// A handle to one accessibility element. Handles are cheap to copy, compare by identity (two handles
// for the same element are equal even when obtained separately) and can be hashed. The backend keeps
// whatever it needs to reach the element in `payload`; `identity` is a text unique to the element
// within the process's platform (the sim desktop uses "pid/element-id", AT-SPI "bus-name:object-path").
class AXElement {
public:
    AXElement() = default;
    AXElement(std::string identity, std::shared_ptr<const void> payload = nullptr)
        : identity_(std::move(identity)), payload_(std::move(payload)) {}

    bool isNull() const { return identity_.empty(); }
    explicit operator bool() const { return !isNull(); }
    const std::string& identity() const { return identity_; }

    template <class T>
    const T* payload() const { return static_cast<const T*>(payload_.get()); }

    friend bool operator==(const AXElement& a, const AXElement& b) { return a.identity_ == b.identity_; }

private:
    std::string identity_;
    std::shared_ptr<const void> payload_;
};

struct AXElementHash {
    size_t operator()(const AXElement& element) const { return std::hash<std::string>{}(element.identity()); }
};

// A URL value, as distinct from a plain string value.
struct AXURL {
    std::string absoluteString;
    friend bool operator==(const AXURL&, const AXURL&) = default;
};

struct AXNull {
    friend bool operator==(const AXNull&, const AXNull&) = default;
};

// The typed value of one attribute. Integers and doubles are both "numbers"; booleans are numbers
// too for readers that accept either.
struct AXValue {
    using List = std::vector<AXValue>;
    std::variant<AXNull, std::string, bool, int64_t, double, Point, Size, Rect, TextRange, AXURL, AXElement, List> storage;

    AXValue() = default;
    template <class T>
    AXValue(T value) : storage(std::move(value)) {}
    AXValue(const char* text) : storage(std::string(text)) {}
    AXValue(std::string_view text) : storage(std::string(text)) {}
    AXValue(int value) : storage(int64_t{value}) {}

    template <class T>
    bool is() const { return std::holds_alternative<T>(storage); }
    template <class T>
    const T* get() const { return std::get_if<T>(&storage); }

    bool isNull() const { return is<AXNull>(); }
    bool isNumber() const { return is<bool>() || is<int64_t>() || is<double>(); }
    // The value as a double when it is a number (a boolean counts as 0 or 1).
    std::optional<double> numberValue() const;
    // The elements of a list value when every member is an element.
    std::optional<std::vector<AXElement>> elementList() const;

    friend bool operator==(const AXValue&, const AXValue&) = default;
};

// The result of a read: a value or an accessibility error.
template <class T>
class AXResult {
public:
    AXResult(T value) : value_(std::move(value)) {}
    AXResult(AXError error) : error_(error == AXError::success ? AXError::failure : error) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    AXError error() const { return ok() ? AXError::success : error_; }
    const T& value() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    std::optional<T> optional() const { return value_; }

private:
    std::optional<T> value_;
    AXError error_ = AXError::success;
};

}  // namespace tactory
