/*
 * In-memory test double that keeps each domain as a map inside a hash and appends every set,
 * removal and synchronisation to calls.
 */
#include "platform/prefdomains/FakePreferenceDomains.h"

namespace platform {

void FakePreferenceDomains::setValue(const QString& key, const std::optional<QVariant>& value,
                                     const QString& domain) {
    // No value removes the key and records a Remove with an invalid QVariant.
    if (value) {
        domains[domain].insert(key, *value);
        calls.push_back({Call::Set, domain, key, *value});
    } else {
        domains[domain].remove(key);
        calls.push_back({Call::Remove, domain, key, QVariant()});
    }
}

bool FakePreferenceDomains::synchronize(const QString& domain) {
    calls.push_back({Call::Synchronize, domain, QString(), QVariant()});
    return synchronizeResult;
}

QVariant FakePreferenceDomains::value(const QString& key, const QString& domain) const {
    // A missing domain or key reads as an invalid QVariant.
    return domains.value(domain).value(key);
}

} // namespace platform
