#pragma once

#include "platform/userdefaults/UserDefaults.h"

#include <QVariantMap>
#include <vector>

namespace platform {

// In-memory store that records every write, in order.
class FakeUserDefaults final : public UserDefaults {
public:
    struct Write {
        QString key;
        QVariant value; // invalid for a removal
    };

    QVariant objectForKey(const QString& key) const override { return values.value(key); }
    void setObject(const QVariant& value, const QString& key) override {
        values.insert(key, value);
        writes.push_back({key, value});
    }
    void removeObjectForKey(const QString& key) override {
        values.remove(key);
        writes.push_back({key, QVariant()});
    }

    // Test control: preset values without recording them as writes.
    void preset(const QString& key, const QVariant& value) { values.insert(key, value); }

    QVariantMap values;
    std::vector<Write> writes;
};

} // namespace platform
