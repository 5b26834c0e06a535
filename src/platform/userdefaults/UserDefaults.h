#pragma once

#include <QString>
#include <QVariant>

namespace platform {

// The application's own preference store: typed values under text keys.
// Backends supply the raw storage; the Boolean conversion is shared.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The stored value, or an invalid QVariant when nothing is stored.
    virtual QVariant objectForKey(const QString& key) const = 0;
    virtual void setObject(const QVariant& value, const QString& key) = 0;
    virtual void removeObjectForKey(const QString& key) = 0;
    // Writes what is still pending now, for the shutdown path and for readers
    // of the file; true when nothing is left unwritten. A store that writes
    // at once has nothing to do.
    virtual bool flush() { return true; }
    // The same for a process that ends at once, past the normal exit path:
    // nothing pending may be left behind, so a backend may wait longer and
    // write even where flush() would put the write off. Bounded in time.
    virtual bool flushBeforeExit() { return flush(); }

    // A missing value reads false; numbers read true when non-zero; text reads
    // true for "yes"/"true" (any case) or a non-zero integer.
    bool boolForKey(const QString& key) const;
    void setBool(bool value, const QString& key) { setObject(QVariant(value), key); }

    static bool toBool(const QVariant& value);
};

UserDefaults& userDefaults();

} // namespace platform
