#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace platform {

// Another application's preference domain, for the current user and host:
// values are set or removed by key, then synchronised so that the owner of the
// domain can pick them up.
class PreferenceDomains {
public:
    virtual ~PreferenceDomains() = default;

    // No value removes the key.
    virtual void setValue(const QString& key, const std::optional<QVariant>& value,
                          const QString& domain) = 0;
    // Makes the domain's changes durable and visible to other processes; false
    // when that failed.
    virtual bool synchronize(const QString& domain) = 0;
    // The stored value, or an invalid QVariant when there is none.
    virtual QVariant value(const QString& key, const QString& domain) const = 0;

    // The value as a Boolean: a missing value, or one that is not a Boolean,
    // reads false. Nothing when the value could not be read at all (its
    // owner did not answer), which is not the same as false.
    virtual std::optional<bool> readBoolean(const QString& key, const QString& domain) const;

    // A missing value, or one that cannot be read as a Boolean, reads false.
    bool getAppBooleanValue(const QString& key, const QString& domain) const;
};

PreferenceDomains& preferenceDomains();

} // namespace platform
