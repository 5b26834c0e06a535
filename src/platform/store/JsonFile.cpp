#include "platform/store/JsonFile.h"

#include "platform/files/SafeFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace platform::jsonfile {

QString resolvedPath(const QString& path) {
    QFileInfo info(path);
    // A bound on the chain, so that a loop of links ends.
    for (int hops = 0; hops < 32 && info.isSymLink(); ++hops)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.absoluteFilePath();
}

Contents read(const QString& path) {
    Contents contents;
    const QFileInfo info(path);
    if (!info.exists()) return contents;
    if (!info.isFile()) {
        // A folder or a device is never opened nor moved.
        contents.problem = QStringLiteral("not a regular file");
        return contents;
    }
    contents.keepAside = true;
    const files::ReadResult file = files::readRegular(path, maxSize);
    if (!file.error.isEmpty()) {
        contents.problem = file.error;
        return contents;
    }
    const QByteArray& text = file.data;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        contents.problem = error.errorString();
    else if (!doc.isObject())
        contents.problem = QStringLiteral("not a JSON object");
    else
        contents.values = doc.object();
    contents.keepAside = !contents.problem.isEmpty();
    return contents;
}

bool write(const QString& path, const QJsonObject& values, QString& error) {
    return files::writeAtomically(path, QJsonDocument(values).toJson(), error);
}

QString keepAside(const QString& path) {
    const QString stem = path + QStringLiteral(".corrupt-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    // QFile::rename never replaces an existing file, so a taken name fails
    // and the next counter is tried.
    for (int n = 0; n < 100; ++n) {
        const QString aside = n == 0 ? stem : stem + QLatin1Char('-') + QString::number(n);
        if (QFileInfo::exists(aside)) continue;
        if (QFile::rename(path, aside)) return aside;
        if (!QFileInfo::exists(aside)) return {}; // the rename itself failed
    }
    return {};
}

} // namespace platform::jsonfile
