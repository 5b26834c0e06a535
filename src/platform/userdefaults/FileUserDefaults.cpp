/*
 * Opens a JsonFileStore at the given path; the default path ends in VorloMAX/VorloMAX.json under
 * the generic config location.
 */
#include "platform/userdefaults/FileUserDefaults.h"

#include <QStandardPaths>

namespace platform {

FileUserDefaults::FileUserDefaults(const QString& path) : m_store(path) {}

QString FileUserDefaults::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VorloMAX/VorloMAX.json");
}

} // namespace platform
