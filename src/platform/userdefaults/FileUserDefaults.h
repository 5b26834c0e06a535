#pragma once

#include "platform/store/JsonFileStore.h"
#include "platform/userdefaults/UserDefaults.h"

namespace platform {

// Linux backend: a JSON file in the XDG config directory
// (~/.config/VorloMAX/VorloMAX.json unless a path is given). Writes are
// coalesced per event-loop turn and merged with other processes' changes;
// see JsonFileStore.
class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(const QString& path = defaultPath());

    QVariant objectForKey(const QString& key) const override { return m_store.value(key); }
    void setObject(const QVariant& value, const QString& key) override { m_store.set(key, value); }
    void removeObjectForKey(const QString& key) override { m_store.remove(key); }

    bool flush() override { return m_store.flush(); }
    bool flushBeforeExit() override { return m_store.flushAtExit(); }
    int writeCount() const { return m_store.writeCount(); }

    static QString defaultPath();

private:
    JsonFileStore m_store;
};

} // namespace platform
