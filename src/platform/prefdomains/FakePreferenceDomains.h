#pragma once

#include "platform/prefdomains/PreferenceDomains.h"

#include <QHash>
#include <QVariantMap>
#include <vector>

namespace platform {

// In-memory domains that record every set, removal and synchronisation in
// the order they happen.
class FakePreferenceDomains final : public PreferenceDomains {
public:
    struct Call {
        enum Kind { Set, Remove, Synchronize };
        Kind kind;
        QString domain;
        QString key;    // empty for Synchronize
        QVariant value; // only for Set
    };

    void setValue(const QString& key, const std::optional<QVariant>& value, const QString& domain) override;
    bool synchronize(const QString& domain) override;
    QVariant value(const QString& key, const QString& domain) const override;

    // Test control: preset a value without recording it as a call.
    void preset(const QString& domain, const QString& key, const QVariant& value) {
        domains[domain].insert(key, value);
    }

    QHash<QString, QVariantMap> domains;
    std::vector<Call> calls;
    bool synchronizeResult = true;
};

} // namespace platform
