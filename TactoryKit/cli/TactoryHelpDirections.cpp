#include "TactoryHelpDirections.h"

namespace tactory {

std::string tactoryHelpDirections() {
    return R"page(Environment:
  TACTORY_VISUAL_CURSOR=0            mcp: no drawn pointer; a click then takes about 0.16 s, not 1.8 s.
  TACTORY_DISABLE_APP_AGENT_PROXY=1  Run the command in this process instead of the app agent.
  TACTORY_SIM_DESKTOP=<file>         Drive the simulated desktop described by a JSON file.
  TACTORY_AGENT_SOCKET_NAMESPACE=<n> Use a separate app agent for this namespace.
  DISPLAY, XAUTHORITY                The X11 desktop, when it does not publish itself.
  DBUS_SESSION_BUS_ADDRESS           Its session bus.
  AT_SPI_BUS_ADDRESS                 Its accessibility bus.

Examples on this desktop:
  tactory list-apps
  tactory snapshot galculator
  tactory call get_app_state --args '{"app":"org.gnome.Calculator"}'
  tactory call --calls '[{"tool":"get_app_state","args":{"app":"galculator"}},{"tool":"press_key","args":{"app":"galculator","key":"Escape"}}]'

Documentation:
  man tactory; the guides in /usr/share/doc/tactory/docs (docs/ of the source tree): tools.md, the tools.)page";
}

}  // namespace tactory
