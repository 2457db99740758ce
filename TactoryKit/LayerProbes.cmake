# The layers' dependency probes: one CTest test per layer (`ctest -R '^layers\.'`). Each compiles
# one-line files with the include path of the layer's own sources: the headers the layer may use
# must compile, and the headers of the backends, of the process's choice between them and of the
# layers above it must not be found. A folder that turns up on a layer's include path (a backend's
# folder inside the seam's, a link to a backend, a link upwards) fails its test.
#
# Each row: the layer's target, then ALLOWED headers, then FORBIDDEN headers beyond the backends'
# (a BACKEND row lists all it must not reach).

# One header of each folder below the seam, and of the choice between them.
set(tactory_backend_headers SimPlatform.h LinuxPlatform.h AtspiBus.h X11WindowServer.h SwayWindowSystem.h DesktopEntries.h
    WindowSystem.h PlatformChoice.h)

function(tactory_layer_probe target)
  cmake_parse_arguments(PROBE "BACKEND" "" "ALLOWED;FORBIDDEN" ${ARGN})
  string(REPLACE "tactory_" "" layer "${target}")
  # A backend's row names what it must not reach itself: the other backends and the logic.
  if(PROBE_BACKEND)
    set(forbidden ${PROBE_FORBIDDEN})
  else()
    set(forbidden ${tactory_backend_headers} ${PROBE_FORBIDDEN})
  endif()
  get_target_property(folders ${target} TACTORY_FOLDERS)
  # A header-only target has no sources of its own: its users' include path is the one to probe.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(includes INTERFACE_INCLUDE_DIRECTORIES)
  else()
    set(includes INCLUDE_DIRECTORIES)
  endif()
  list(JOIN folders "|" folders)
  list(JOIN PROBE_ALLOWED "|" allowed)
  list(JOIN forbidden "|" forbidden)
  add_test(NAME layers.${layer}
    COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DLAYER=${layer} -DTREE=${PROJECT_SOURCE_DIR}
      "-DSOURCES=${folders}"
      "-DINCLUDES=$<JOIN:$<TARGET_PROPERTY:${target},${includes}>,|>"
      "-DALLOWED=${allowed}" "-DFORBIDDEN=${forbidden}"
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/layer-probes/${layer}
      -P ${PROJECT_SOURCE_DIR}/cmake/LayerProbe.cmake)
endfunction()

tactory_layer_probe(tactory_base        ALLOWED TextUtilities.h  FORBIDDEN Platform.h ComputerUseError.h)
tactory_layer_probe(tactory_platform    ALLOWED Platform.h AccessibilityVocabulary.h FORBIDDEN ComputerUseError.h)
tactory_layer_probe(tactory_core        ALLOWED ComputerUseError.h Bundle.h VisualCursorTarget.h FORBIDDEN InputSimulation.h)
tactory_layer_probe(tactory_fixture     ALLOWED FixtureBridge.h Platform.h FORBIDDEN AccessibilitySnapshot.h)
tactory_layer_probe(tactory_input       ALLOWED InputSimulation.h Platform.h FORBIDDEN ComputerUseService.h)
tactory_layer_probe(tactory_cursor      ALLOWED SoftwareCursorOverlay.h Platform.h FORBIDDEN AccessibilitySnapshot.h)
tactory_layer_probe(tactory_permissions ALLOWED PermissionDiagnostics.h Platform.h FORBIDDEN AccessibilitySnapshot.h)
tactory_layer_probe(tactory_apps        ALLOWED AppCatalogue.h Platform.h FORBIDDEN AccessibilitySnapshot.h)
tactory_layer_probe(tactory_snapshot    ALLOWED SnapshotBuilder.h Platform.h FORBIDDEN ComputerUseService.h SoftwareCursorOverlay.h)
tactory_layer_probe(tactory_service     ALLOWED ComputerUseService.h Platform.h FORBIDDEN MCPToolDefinitions.h)
tactory_layer_probe(tactory_tools       ALLOWED MCPToolDefinitions.h Platform.h FORBIDDEN MCPServer.h)
tactory_layer_probe(tactory_mcp         ALLOWED MCPServer.h Platform.h FORBIDDEN TactoryCLI.h)
tactory_layer_probe(tactory_onboarding  ALLOWED OnboardingState.h Platform.h FORBIDDEN ComputerUseService.h)
tactory_layer_probe(tactory_cli         ALLOWED TactoryCLI.h Platform.h FORBIDDEN AppAgentClient.h)
tactory_layer_probe(tactory_agent       ALLOWED AppAgentClient.h Platform.h)

# Below the seam: each backend sees the seam and base, not the other backend nor the logic; inside
# the Linux backend, the AT-SPI client and the X11 window system see each other only through the
# window system's interfaces, and neither sees the adapters on top.
set(tactory_logic_headers ComputerUseError.h AccessibilitySnapshot.h ComputerUseService.h)
tactory_layer_probe(tactory_sim BACKEND ALLOWED SimPlatform.h Platform.h TextUtilities.h
  FORBIDDEN LinuxPlatform.h AtspiBus.h X11WindowServer.h DesktopEntries.h WindowSystem.h PlatformChoice.h
            ${tactory_logic_headers})
tactory_layer_probe(tactory_linux_session BACKEND ALLOWED DesktopEntries.h DBusReplyReader.h Platform.h
  FORBIDDEN AtspiBus.h X11WindowServer.h WindowSystem.h LinuxPlatform.h SimPlatform.h ${tactory_logic_headers})
tactory_layer_probe(tactory_linux_windowsystem BACKEND ALLOWED WindowSystem.h WindowOrigins.h
  FORBIDDEN X11WindowServer.h AtspiBus.h DesktopEntries.h LinuxPlatform.h SimPlatform.h ${tactory_logic_headers})
tactory_layer_probe(tactory_linux_x11 BACKEND ALLOWED X11WindowServer.h X11WindowOrigins.h WindowSystem.h
  FORBIDDEN AtspiBus.h DesktopEntries.h LinuxSession.h LinuxPlatform.h SimPlatform.h ${tactory_logic_headers})
tactory_layer_probe(tactory_linux_wayland BACKEND ALLOWED SwayWindowSystem.h WlrScreencopy.h WindowSystem.h
  FORBIDDEN AtspiBus.h X11WindowServer.h DesktopEntries.h LinuxSession.h LinuxPlatform.h SimPlatform.h
            ${tactory_logic_headers})
tactory_layer_probe(tactory_linux_atspi BACKEND ALLOWED AtspiBus.h AtspiTreeReads.h DBusReplyReader.h WindowOrigins.h
  FORBIDDEN X11WindowServer.h X11WindowOrigins.h X11Connection.h SwayWindowSystem.h LinuxSession.h LinuxPlatform.h
            SimPlatform.h ${tactory_logic_headers})
tactory_layer_probe(tactory_linux BACKEND ALLOWED LinuxPlatform.h LinuxWindowSystem.h AtspiBus.h DesktopEntries.h
  FORBIDDEN SimPlatform.h PlatformChoice.h ${tactory_logic_headers})
