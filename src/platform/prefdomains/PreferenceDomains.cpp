#include "platform/prefdomains/PreferenceDomains.h"

#include "platform/Service.h"
#include "platform/userdefaults/UserDefaults.h"

namespace platform {

// Same reading of Booleans as the application's own store.
bool PreferenceDomains::getAppBooleanValue(const QString& key, const QString& domain) const {
    return UserDefaults::toBool(value(key, domain));
}

PreferenceDomains& preferenceDomains() {
    return Service<PreferenceDomains>::get();
}

} // namespace platform
