#include "platform/store/JsonFileStore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace platform {

JsonFileStore::JsonFileStore(QString path) : m_path(std::move(path)) {
    reload();
}

namespace {

QString asidePath(const QString& path) {
    return path + QStringLiteral(".corrupt");
}

} // namespace

void JsonFileStore::reload() {
    m_values.clear();
    m_keepAside = false;
    QFile file(m_path);
    if (!file.exists()) return;
    QString problem;
    QJsonParseError error{};
    QJsonDocument doc;
    if (!file.open(QIODevice::ReadOnly))
        problem = file.errorString();
    else if (doc = QJsonDocument::fromJson(file.readAll(), &error); error.error != QJsonParseError::NoError)
        problem = error.errorString();
    else if (!doc.isObject())
        problem = QStringLiteral("not a JSON object");
    if (problem.isEmpty()) {
        m_values = doc.object().toVariantMap();
        return;
    }
    // Only a plain file can be moved aside; anything else is left where it is.
    m_keepAside = QFileInfo(m_path).isFile();
    qWarning().noquote() << "Cannot read" << m_path << "(" << problem << "); starting with empty settings"
                         << (m_keepAside ? "; the old file will be kept as " + asidePath(m_path) : QString());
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
    if (m_keepAside) {
        QFile::remove(asidePath(m_path));
        QFile::rename(m_path, asidePath(m_path));
        m_keepAside = false;
    }
    QSaveFile file(m_path);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(QJsonDocument(QJsonObject::fromVariantMap(m_values)).toJson()) >= 0 &&
                    file.commit();
    // One line per failing stretch, not one per write.
    if (!ok && !m_writeFailing) qWarning().noquote() << "Cannot write" << m_path << ":" << file.errorString();
    m_writeFailing = !ok;
    return ok;
}

} // namespace platform
