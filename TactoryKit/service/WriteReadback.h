#pragma once

// What a value write did, read back from the element afterwards: an app may answer that it took a
// value and keep its old one (a browser's text fields), cut a text to its length limit, or turn a
// number into the nearest one it allows. The tools report each of these instead of a plain success.

#include <optional>
#include <string>

#include "AccessibilityValue.h"
#include "ToolCallResult.h"

namespace tactory {

enum class WriteOutcome {
    asWritten,  // the element reads what was written (or the same number)
    unchanged,  // it still reads what it read before, which is not what was written
    cut,        // it reads the start of what was written: the rest was cut
    changed,    // it reads something else
};

// Compares the value read after a write with the text written and the value read before it.
// Numbers compare by value ("30" and 30.0 are the same); texts by their characters.
WriteOutcome writeOutcome(const std::string& written, const std::optional<AXValue>& before, const AXValue& after);

// The note a result carries when the element does not read what was written, for `cut` and
// `changed`; empty otherwise. `what` names the element ("The field", "The element").
std::string writeOutcomeNote(WriteOutcome outcome, const std::string& what, const std::string& written, const AXValue& after);

// The value as text, for comparisons: a string as it is, a number in its shortest form.
std::optional<std::string> valueText(const AXValue& value);

// Inserts a text item before the first image of the result (at the end when there is none).
ToolCallResult appendingNote(ToolCallResult result, const std::string& note);

}  // namespace tactory
