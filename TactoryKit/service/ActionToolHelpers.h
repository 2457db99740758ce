#pragma once

// The pure helpers of the action tools, kept apart from the service so their rules can be tested
// on their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "AccessibilitySnapshot.h"
#include "ToolCallResult.h"

namespace tactory {

// A page count within 1e-6 of a whole number, at least 1; absent for a fractional count.
std::optional<int64_t> integralScrollPageCount(double pages);

enum class DragDeliveryPath { appPost, globalPointer };
// Inserts the note saying which path delivered the drag before the first image (at the end when
// there is none).
ToolCallResult appendingDragDeliveryNote(ToolCallResult result, DragDeliveryPath path, const PlatformTexts& texts);

// Whether "AXValue" can be set, from the query's answer: an element without the attribute cannot;
// any other error fails with the platform's text for the failed query.
bool setValueAttributeIsSettable(AXError result, bool settable, std::string_view attribute, const PlatformTexts& texts);

// The raw action a requested secondary action names: the same name ignoring case, else the one
// action whose spoken name meets the request (an ambiguous request matches nothing).
std::optional<std::string> matchingAction(const std::string& requested, const ElementRecord& record);
// "<action> is not a valid secondary action for <index>".
std::string invalidSecondaryActionErrorMessage(const std::string& action, int64_t elementIndex);

// Whether keyboard events may type into a focused element that has this role and role text.
bool canUseKeyboardTextFallback(const std::optional<std::string>& role, const std::optional<std::string>& roleDescription,
                                bool isValueSettable);
// "text field" or "text entry area" for the text roles; absent for the others.
std::optional<std::string> humanizedRoleDescription(const std::string& role);

// The placeholder a chat composer shows as its value.
inline constexpr const char* composerPlaceholderText = "沟通时请保持“公开可接受”";

// The value after typing `text` into `value`: at `caret` (a character offset) when it lies inside
// the value, else at the end. Nothing of the value is replaced.
std::string valueWithTypedText(const std::string& value, const std::string& text, std::optional<int64_t> caret);
// Where the caret goes after typing: just after the typed text, in characters.
int64_t caretAfterTyping(const std::string& value, const std::string& text, std::optional<int64_t> caret);

}  // namespace tactory
