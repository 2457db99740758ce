// The caret a click of the agent placed in a text, remembered so that type_text inserts there.

#include "AccessibilityVocabulary.h"
#include "ComputerUseService.h"
#include "TypingCaret.h"

namespace tactory {

void ComputerUseService::rememberCaretPlacedByClick(const std::string& app, const std::optional<AXElement>& clickedElement,
                                                    std::optional<Point> screenPoint) {
    auto after = storedSnapshot(snapshotKey(app));
    if (!after || !after->focusedElement) return;
    const AXElement& focused = *after->focusedElement;
    Accessibility& accessibility = platform().accessibility();
    bool clickedIt = false;
    if (clickedElement) {
        clickedIt = *clickedElement == focused;
    } else if (screenPoint) {
        auto frame = accessibility.copyAttributeValue(focused, ax::attribute::frame);
        clickedIt = frame && frame->is<Rect>() && frame->get<Rect>()->contains(*screenPoint);
    }
    if (!clickedIt) return;
    auto range = accessibility.copyAttributeValue(focused, ax::attribute::selectedTextRange);
    auto value = accessibility.copyAttributeValue(focused, ax::attribute::value);
    if (!range || !range->is<TextRange>() || range->get<TextRange>()->length != 0 || !value || !value->is<std::string>()) {
        typingCaret().forget();
        return;
    }
    typingCaret().place(after->app.pid, focused.identity(), range->get<TextRange>()->location, *value->get<std::string>());
}

}  // namespace tactory
