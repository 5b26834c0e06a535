// GIO first: Qt's keyword macros would clash with its headers.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "platform/Logging.h"
#include "platform/prefdomains/GnomeDoNotDisturb.h"

namespace platform {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.notifications";
constexpr const char* kKey = "show-banners";

} // namespace

GnomeDoNotDisturb::GnomeDoNotDisturb() {
    // g_settings_new aborts the process on a schema that is not installed.
    if (isAvailable()) m_settings = g_settings_new(kSchema);
}

GnomeDoNotDisturb::~GnomeDoNotDisturb() {
    if (m_settings) g_object_unref(m_settings);
}

std::optional<bool> GnomeDoNotDisturb::isOn() const {
    if (!m_settings) return std::nullopt;
    return !g_settings_get_boolean(m_settings, kKey);
}

bool GnomeDoNotDisturb::setOn(bool on) {
    if (!m_settings) return false;
    if (g_settings_set_boolean(m_settings, kKey, !on)) return true;
    qCWarning(lcDnd) << "Cannot set GNOME's notification banners setting: the key is not writable";
    return false;
}

bool GnomeDoNotDisturb::isAvailable() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
    if (!schema) return false;
    const bool hasKey = g_settings_schema_has_key(schema, kKey);
    g_settings_schema_unref(schema);
    return hasKey;
}

} // namespace platform
