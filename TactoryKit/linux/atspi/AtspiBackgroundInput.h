#pragma once

// Events addressed to one app, carried out through its accessible objects where its toolkit ignores
// synthetic X events (GTK 3 and GTK 4 ignore them; see docs/atspi-mapping.md, "Events addressed to
// one app"). Each answers delivered only when the event's effect took place:
// - a left click on an editable text puts the caret at the point (`Text.GetOffsetAtPoint`,
//   `SetCaretOffset`) and makes the text the app's remembered focus; a click anywhere else is not
//   delivered (the logic has already tried the accessible actions there);
// - a wheel scroll moves the value of the scroll bar of the nearest scrolling ancestor of the
//   object at the point, a page being nine tenths of the scrolled area's height (or width); at the
//   end of its range it is ignored;
// - typed text is inserted at the caret of the app's focused editable text (the live focus, else
//   the remembered one), replacing the selected characters; a text whose length did not change has
//   not taken it;
// - a key: Return performs the focused text's activate action (a multi-line text without one gets
//   a line break, and the answer's message says the app's own handling of Return did not run),
//   BackSpace and Delete delete a character, Left, Right, Home and End move the caret, a character
//   key types its character; a shortcut (with Control, Alt or Super, or a key that types nothing)
//   performs the enabled action whose published key binding is that combination.
// None of them moves the pointer, changes the focused or active window or touches a selection.

#include <sys/types.h>

#include <optional>
#include <string>

#include "AtspiKeyBindings.h"
#include "AtspiNode.h"
#include "Geometry.h"
#include "Platform.h"

namespace tactory {

class AtspiBus;
class AtspiFocusMemory;
class AtspiToolkitQuirks;
class AtspiTreeReads;

struct AtspiInputContext {
    AtspiBus& bus;
    AtspiTreeReads& reads;
    AtspiToolkitQuirks& quirks;
    AtspiFocusMemory& focus;
};

// `perform` false only checks that the click would be delivered.
PostResult atspiClickAt(AtspiInputContext& context, const AtspiRef& app, Point point, bool perform);
PostResult atspiScrollAt(AtspiInputContext& context, const AtspiRef& app, Point point, int32_t deltaY, int32_t deltaX);
PostResult atspiTypeText(AtspiInputContext& context, const AtspiRef& app, const std::string& text);
// `typedCharacter`: what the key types without Control, Alt or Super (UTF-8), empty for none.
PostResult atspiPressKey(AtspiInputContext& context, const AtspiRef& app, const KeyCombination& combination,
                         const std::string& typedCharacter);

}  // namespace tactory
