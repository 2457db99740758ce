#pragma once

// The writes of the Linux backend, all of them background calls that leave the pointer, the
// keyboard focus, the active window and both selections alone:
// - a text value goes into an editable text by the smallest edit (`EditableText.DeleteText` of the
//   characters that change, `InsertText` of the new ones), so the caret, the undo history and the
//   characters around the change stay; whole with `SetTextContents` when the old text cannot be
//   read or the app refuses an edit;
// - a number, or a text that reads as one, goes into a settable range's `Value.CurrentValue`;
// - the caret moves with `Text.SetCaretOffset`; a selection of characters is not written, since
//   selecting text takes the PRIMARY selection;
// - the chosen children of a list or combo box are written with `Selection.SelectChild`.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AccessibilityValue.h"
#include "AtspiNode.h"

namespace tactory {


class AtspiBus;

// The code points of a UTF-8 text (AT-SPI counts offsets in characters).
int64_t atspiCharacterCount(std::string_view text);

// The edit that turns `from` into `to`: `deleted` characters at `offset` are replaced by `inserted`.
struct AtspiTextEdit {
    int64_t offset = 0;
    int64_t deleted = 0;
    std::string inserted;
};
AtspiTextEdit atspiSmallestTextEdit(std::string_view from, std::string_view to);

// Writes "AXValue" of an object whose basic facts are fetched.
AXError atspiWriteValue(AtspiBus& bus, const AtspiNode& node, const AXValue& value);

// "AXSelectedTextRange": the selection, else the caret as an empty range.
AXResult<AXValue> atspiSelectedTextRange(AtspiBus& bus, const AtspiRef& ref);
// Moves the caret; a range that selects characters is refused (AXError::attributeUnsupported).
AXError atspiSetCaret(AtspiBus& bus, const AtspiRef& ref, const AXValue& value);
AXResult<AXValue> atspiNumberOfCharacters(AtspiBus& bus, const AtspiRef& ref);

// "AXSelectedChildren" of an object with the Selection interface.
AXResult<AXValue> atspiSelectedChildren(AtspiBus& bus, const AtspiRef& ref);
// Chooses `children` (each one a child of the selection's container) and nothing else.
AXError atspiSelectChildren(AtspiBus& bus, const AtspiRef& container, const std::vector<AtspiRef>& children);

}  // namespace tactory
