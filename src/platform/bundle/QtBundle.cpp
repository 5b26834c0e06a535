/*
 * Serves Bundle from the build's version macro, SVG files in Qt resources drawn at the requested
 * or natural size, and Qt's translation lookup.
 */
#include "platform/bundle/QtBundle.h"

#include "platform/Service.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace platform {

Bundle& bundle() {
    return Service<Bundle>::get();
}

QString QtBundle::shortVersion() const {
    return QStringLiteral(VORLO_VERSION);
}

QImage QtBundle::image(const QString& name, QSize size) const {
    const QString path = QStringLiteral(":/images/%1.svg").arg(name);
    // A missing name or resource yields a null image.
    if (name.isEmpty() || !QFile::exists(path)) return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    if (size.isEmpty()) size = renderer.defaultSize();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new ARGB image holds undefined pixels, so it is cleared to transparent before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QString QtBundle::localized(const QString& key) const {
    const QByteArray utf8 = key.toUtf8();
    // Looked up in the "Localizable" context.
    return QCoreApplication::translate("Localizable", utf8.constData());
}

} // namespace platform
