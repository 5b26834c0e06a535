/*
 * Decodes the chosen image, re-encodes it as PNG and writes it atomically as wallpaper.png in the
 * folder, returning a preview shrunk from the decoded picture on success.
 */
#include "WallpaperFile.h"

#include "PngEncoder.h"
#include "WallpaperImage.h"
#include "platform/files/SafeFile.h"

#include <QDir>

namespace wallpaper {

QImage previewOf(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty()) return image;
    // Expanding keeps the aspect ratio while covering `size`: 4000x3000 for 400x400 gives 533x400;
    // a result no narrower than the picture means it is already small enough.
    const QSize covering = image.size().scaled(size, Qt::KeepAspectRatioByExpanding);
    if (covering.width() >= image.width()) return image;
    return image.scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

CopyResult writeCopy(const QString& source, const QString& folder, QSize previewSize) {
    const ReadResult read = readImage(source);
    // Each failing step returns saved false, its reason and a null preview.
    if (read.image.isNull()) return {false, QStringLiteral("%1: %2").arg(source, read.error), {}};

    const QByteArray png = encodePng(read.image);
    if (png.isEmpty()) return {false, QStringLiteral("%1: cannot be encoded as PNG").arg(source), {}};

    if (!QDir().mkpath(folder)) return {false, QStringLiteral("cannot make the folder %1").arg(folder), {}};
    const QString copy = QDir(folder).filePath(QStringLiteral("wallpaper.png"));
    QString error;
    if (!platform::files::writeAtomically(copy, png, error))
        return {false, QStringLiteral("cannot write %1: %2").arg(copy, error), {}};
    return {true, {}, previewOf(read.image, previewSize)};
}

} // namespace wallpaper
