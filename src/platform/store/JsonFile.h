#pragma once

#include <QJsonObject>
#include <QString>

// The file half of JsonFileStore: reading, writing and keeping aside one JSON
// object file on disk. No state; the store decides when to call these.
namespace platform::jsonfile {

// Larger files are treated as damaged: reading one would block start-up and
// hold its whole text in memory, and no settings file of ours grows that big.
inline constexpr qint64 maxSize = 1024 * 1024;

struct Contents {
    QJsonObject values;
    QString problem;        // empty when the file was read, or does not exist
    bool keepAside = false; // damaged, and a plain file that can be moved away
};

// The file that a write must replace: the end of the chain of symbolic links
// at `path`, so that a settings file kept in a dotfile repository stays a link.
QString resolvedPath(const QString& path);

Contents read(const QString& path);

// Writes `values` atomically (temporary file, then rename); on failure returns
// false and says why in `error`.
bool write(const QString& path, const QJsonObject& values, QString& error);

// Renames a damaged file to "<name>.corrupt-<UTC time>" (with a counter when
// that name is taken), so that no earlier copy is ever replaced. Returns the
// new name, or an empty string when it could not be moved.
QString keepAside(const QString& path);

} // namespace platform::jsonfile
