#include "WallpaperFile.h"

#include "PngEncoder.h"
#include "WallpaperImage.h"

#include <QDir>
#include <QSaveFile>

namespace wallpaper {

QImage previewOf(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty()) return image;
    const QSize covering = image.size().scaled(size, Qt::KeepAspectRatioByExpanding);
    if (covering.width() >= image.width()) return image;
    return image.scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

CopyResult writeCopy(const QString& source, const QString& folder, QSize previewSize) {
    const ReadResult read = readImage(source);
    if (read.image.isNull()) return {false, QStringLiteral("%1: %2").arg(source, read.error), {}};

    const QByteArray png = encodePng(read.image);
    if (png.isEmpty()) return {false, QStringLiteral("%1: cannot be encoded as PNG").arg(source), {}};

    if (!QDir().mkpath(folder)) return {false, QStringLiteral("cannot make the folder %1").arg(folder), {}};
    QSaveFile file(QDir(folder).filePath(QStringLiteral("wallpaper.png")));
    // Unbuffered: a buffered write reports success and a failed flush at
    // commit() goes unnoticed, which would put a cut-off copy in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(png) != png.size() ||
        !file.commit())
        return {false, QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()), {}};
    return {true, {}, previewOf(read.image, previewSize)};
}

} // namespace wallpaper
