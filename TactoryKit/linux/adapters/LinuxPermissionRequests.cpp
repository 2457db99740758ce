#include "LinuxPermissionRequests.h"

#include <gio/gio.h>

namespace tactory {

// The closest honest step on an X11 desktop: apps join the accessibility bus when the desktop's
// toolkit accessibility setting is on, and only when they start.
void LinuxPermissionRequests::enableAppAccessibility() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return;
    if (g_settings_schema_has_key(schema, "toolkit-accessibility")) {
        GSettings* settings = g_settings_new("org.gnome.desktop.interface");
        g_settings_set_boolean(settings, "toolkit-accessibility", TRUE);
        g_settings_sync();
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
}

// A new instance of the app, detached; its bare start shows the window again if needed.
bool LinuxPermissionRequests::relaunchApp(const std::string& executablePath) {
    if (executablePath.empty()) return false;
    gchar* argv[] = {const_cast<gchar*>(executablePath.c_str()), nullptr};
    return g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                         nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tactory
