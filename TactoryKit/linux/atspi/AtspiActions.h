#pragma once

// How the action names apps publish over AT-SPI map onto the seam's action names.

#include <string>
#include <vector>

namespace tactory {

struct AtspiActionName {
    std::string name;  // the seam's name ("AXPress", "AXShowMenu", ...) or the app's own name
    int index = 0;     // the AT-SPI action index that performs it
};

// The seam's actions of an object whose AT-SPI actions are `atspiNames`, in their order:
// - the first of "click", "activate", "press", "toggle", "jump", "open" (any case) is "AXPress";
//   GTK 3 buttons publish "click", "press" and "release": the half clicks are dropped then;
// - "showmenu", "show menu", "menu", "popup", "menu.popup" are "AXShowMenu"; "increase"/"increment" is
//   "AXIncrement", "decrease"/"decrement" is "AXDecrement";
// - an object whose only action is Qt's "ShowMenu" (menu bar items) is pressed by showing it: it gets
//   "AXPress" and "AXShowMenu" for the same action;
// - Qt's "SetFocus" is dropped (focus is the writable "AXFocused");
// - the action groups GTK 4 installs on its own widgets ("clipboard.copy", "selection.delete",
//   "link.open", "window.close", "default.activate", ...) are dropped; the app's own groups
//   ("win.undo", "app.quit") stay;
// - the "activate" action of an editable text is Return typed into it (GTK's entries), not a click:
//   it is left out, so that clicking a field does not press Return in it; a Return key addressed to
//   the app performs it;
// - every other action keeps the app's own name; empty names are dropped.
enum class AtspiActionOwner { other, editableText };
std::vector<AtspiActionName> axActionsForAtspiActions(const std::vector<std::string>& atspiNames,
                                                      AtspiActionOwner owner = AtspiActionOwner::other);

}  // namespace tactory
