/*
 * Turns a pane name into a command line and starts it; an empty command, from the capture pane or
 * a missing program, ends the call before a process is spawned.
 */
#include "SettingsLauncher.h"

#include <glib.h>

namespace corvane {

std::vector<std::string> settingsPaneCommand(const std::string& pane, bool settingsAppInstalled) {
    if (pane == "ScreenCapture" || !settingsAppInstalled) return {};
    return {"gnome-control-center", "universal-access"};
}

void openSettingsPane(const std::string& pane) {
    gchar* program = g_find_program_in_path("gnome-control-center");
    auto command = settingsPaneCommand(pane, program != nullptr);
    g_free(program);
    if (command.empty()) return;
    std::vector<gchar*> argv;
    // These pointers lead into the strings of `command`, so it must stay alive and unchanged until
    // the spawn call returns.
    for (auto& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Started without a shell, detached; its output is not ours.
    g_spawn_async(nullptr, argv.data(), nullptr,
                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                  nullptr, nullptr, nullptr);
}

}  // namespace corvane
