// DesktopMotion over GSettings: org.gnome.desktop.interface enable-animations.
#include <gio/gio.h>

#include <vector>

#include "platform/desktop/DesktopMotion.h"

namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "enable-animations";

// The settings object, or null when the schema or its key is not installed
// (asking GSettings for a missing schema would abort the process).
GSettings* settings() {
    static GSettings* s = []() -> GSettings* {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return nullptr;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
        if (!schema) return nullptr;
        const bool hasKey = g_settings_schema_has_key(schema, kKey);
        g_settings_schema_unref(schema);
        return hasKey ? g_settings_new(kSchema) : nullptr;
    }();
    return s;
}

std::vector<std::function<void()>>& listeners() {
    static std::vector<std::function<void()>> v;
    return v;
}

void changed(GSettings*, gchar*, gpointer) {
    for (const auto& f : listeners()) f();
}

}  // namespace

namespace DesktopMotion {

bool reduceMotion() {
    GSettings* s = settings();
    return s && !g_settings_get_boolean(s, kKey);
}

void onChange(std::function<void()> f) {
    GSettings* s = settings();
    if (!s) return;
    if (listeners().empty()) g_signal_connect(s, "changed::enable-animations", G_CALLBACK(changed), nullptr);
    listeners().push_back(std::move(f));
}

}  // namespace DesktopMotion
