#include "platform/store/JsonFileStore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace platform {

JsonFileStore::JsonFileStore(QString path) : m_path(std::move(path)) { reload(); }

void JsonFileStore::reload() {
    m_values.clear();
    QFile file(m_path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Cannot read" << m_path << "(" << file.errorString()
                             << "); starting with empty settings";
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning().noquote() << "Settings file" << m_path << "is not valid ("
                             << (doc.isObject() ? error.errorString() : QStringLiteral("not an object"))
                             << "); starting with empty settings";
        return;
    }
    m_values = doc.object().toVariantMap();
}

void JsonFileStore::set(const QString& key, const QVariant& value) {
    m_values.insert(key, value);
    save();
}

void JsonFileStore::remove(const QString& key) {
    if (m_values.remove(key) > 0) save();
}

bool JsonFileStore::save() {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(QJsonDocument(QJsonObject::fromVariantMap(m_values)).toJson()) >= 0 &&
                    file.commit();
    // One line per failing stretch, not one per write.
    if (!ok && !m_writeFailing)
        qWarning().noquote() << "Cannot write" << m_path << ":" << file.errorString();
    m_writeFailing = !ok;
    return ok;
}

} // namespace platform
