/*
 * Supplies the default Boolean reading for backends that do not override readBoolean, and the
 * accessor for the registered PreferenceDomains service.
 */
#include "platform/prefdomains/PreferenceDomains.h"

#include "platform/Service.h"
#include "platform/userdefaults/UserDefaults.h"

namespace platform {

// Same reading of Booleans as the application's own store.
std::optional<bool> PreferenceDomains::readBoolean(const QString& key, const QString& domain) const {
    return UserDefaults::toBool(value(key, domain));
}

bool PreferenceDomains::getAppBooleanValue(const QString& key, const QString& domain) const {
    // A value that could not be read at all collapses to false here.
    return readBoolean(key, domain).value_or(false);
}

PreferenceDomains& preferenceDomains() {
    return Service<PreferenceDomains>::get();
}

} // namespace platform
