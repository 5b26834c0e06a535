#pragma once

#include <QString>
#include <QVariantMap>

namespace platform {

// A small key/value map kept in one JSON file. Every change is written at once
// through QSaveFile (write to a temporary file, then rename), so a crash never
// leaves a half-written file behind. A file that cannot be read or parsed is
// treated as empty and reported once; the next write keeps it beside the new
// one as "<name>.corrupt", so nothing the user had is thrown away.
class JsonFileStore {
public:
    explicit JsonFileStore(QString path);

    QVariant value(const QString& key) const { return m_values.value(key); }

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Re-reads the file, picking up changes made by other processes.
    void reload();
    // Writes the map; returns false when the file could not be written.
    bool save();

private:
    QString m_path;
    QVariantMap m_values;
    bool m_writeFailing = false;
    bool m_keepAside = false; // the file on disk could not be read: move it away before writing
};

} // namespace platform
