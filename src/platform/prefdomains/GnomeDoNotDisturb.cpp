// GIO first: Qt's keyword macros would clash with its headers.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h> // types and prototypes only: GIO is opened when GNOME's switch is first looked for
#pragma pop_macro("signals")

#include "platform/Logging.h"
#include "platform/SharedLibrary.h"
#include "platform/prefdomains/GnomeDoNotDisturb.h"

#include <optional>

namespace platform {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.notifications";
constexpr const char* kKey = "show-banners";

// GIO and GObject with what they pull in (libmount, libblkid, libselinux)
// hold a megabyte that only a GNOME session's Do Not Disturb needs.
constexpr const char* kLibrary = "libgio-2.0.so.0";

struct Gio {
    decltype(&g_settings_schema_source_get_default) schemaSourceDefault;
    decltype(&g_settings_schema_source_lookup) schemaLookup;
    decltype(&g_settings_schema_has_key) schemaHasKey;
    decltype(&g_settings_schema_unref) schemaUnref;
    decltype(&g_settings_new) settingsNew;
    decltype(&g_settings_get_boolean) getBoolean;
    decltype(&g_settings_set_boolean) setBoolean;
    decltype(&g_object_unref) objectUnref; // GObject's, found through GIO
};

std::optional<Gio> load() {
    QString error;
    const auto library = SharedLibrary::open(kLibrary, error);
    Gio gio{};
    const bool all =
        library && library->resolve("g_settings_schema_source_get_default", gio.schemaSourceDefault, error) &&
        library->resolve("g_settings_schema_source_lookup", gio.schemaLookup, error) &&
        library->resolve("g_settings_schema_has_key", gio.schemaHasKey, error) &&
        library->resolve("g_settings_schema_unref", gio.schemaUnref, error) &&
        library->resolve("g_settings_new", gio.settingsNew, error) &&
        library->resolve("g_settings_get_boolean", gio.getBoolean, error) &&
        library->resolve("g_settings_set_boolean", gio.setBoolean, error) &&
        library->resolve("g_object_unref", gio.objectUnref, error);
    if (all) return gio;
    qCWarning(lcDnd).noquote() << "GNOME's Do Not Disturb cannot be reached: GIO (" << kLibrary
                               << ") cannot be loaded:" << error;
    return std::nullopt;
}

const Gio* gio() {
    static const std::optional<Gio> loaded = load();
    return loaded ? &*loaded : nullptr;
}

} // namespace

GnomeDoNotDisturb::GnomeDoNotDisturb() {
    // g_settings_new aborts the process on a schema that is not installed.
    if (isAvailable()) m_settings = gio()->settingsNew(kSchema);
}

GnomeDoNotDisturb::~GnomeDoNotDisturb() {
    if (m_settings) gio()->objectUnref(m_settings);
}

std::optional<bool> GnomeDoNotDisturb::isOn() const {
    if (!m_settings) return std::nullopt;
    return !gio()->getBoolean(m_settings, kKey);
}

bool GnomeDoNotDisturb::setOn(bool on) {
    if (!m_settings) return false;
    if (gio()->setBoolean(m_settings, kKey, !on)) return true;
    qCWarning(lcDnd) << "Cannot set GNOME's notification banners setting: the key is not writable";
    return false;
}

bool GnomeDoNotDisturb::isAvailable() {
    const Gio* api = gio();
    if (!api) return false;
    GSettingsSchemaSource* source = api->schemaSourceDefault();
    if (!source) return false;
    GSettingsSchema* schema = api->schemaLookup(source, kSchema, TRUE);
    if (!schema) return false;
    const bool hasKey = api->schemaHasKey(schema, kKey);
    api->schemaUnref(schema);
    return hasKey;
}

} // namespace platform
