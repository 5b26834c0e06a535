#include "WallpaperImage.h"

#include "HeicImage.h"
#include "platform/files/SafeFile.h"

#include <QBuffer>
#include <QImageReader>
#include <cmath>
#include <cstring>

namespace wallpaper {

namespace {

// Qt's JPEG reader fills a cut-off file with grey and calls it a success, so
// the markers are walked to the end-of-image marker first. Entropy-coded data
// cannot hold a bare marker byte (0xFF is stuffed as FF 00), so the walk is exact.
bool jpegIsComplete(const QByteArray& data) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const qsizetype n = data.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    qsizetype i = 2;
    while (i + 1 < n) {
        if (p[i] != 0xFF) { // stray bytes between segments, which decoders skip
            ++i;
            continue;
        }
        const uint8_t marker = p[i + 1];
        if (marker == 0xD9) return true;
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            i += 2;
            continue;
        }
        if (i + 3 >= n) return false;
        const qsizetype length = (qsizetype(p[i + 2]) << 8) | p[i + 3];
        if (length < 2) return false;
        i += 2 + length;
        if (marker != 0xDA) continue;
        // After a start of scan: skip entropy-coded data up to the next real marker.
        while (i + 1 < n) {
            const void* ff = std::memchr(p + i, 0xFF, size_t(n - i - 1));
            if (!ff) return false;
            i = static_cast<const uint8_t*>(ff) - p;
            const uint8_t next = p[i + 1];
            if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
            i += next == 0xFF ? 1 : 2;
        }
    }
    return false;
}

QSize coveringSize(QSize full, QSize covering) {
    if (!covering.isValid() || covering.isEmpty()) return {};
    // Cover the larger side of `covering` in both directions, so a picture
    // that is turned on reading still covers it.
    const int side = std::max(covering.width(), covering.height());
    const double scale = std::max(double(side) / full.width(), double(side) / full.height());
    if (scale >= 1.0) return {};
    return {int(std::ceil(full.width() * scale)), int(std::ceil(full.height() * scale))};
}

QString tooLarge(QSize size) {
    return QStringLiteral("image too large: %1 x %2").arg(size.width()).arg(size.height());
}

} // namespace

void setDecodeLimit() {
    QImageReader::setAllocationLimit(int(kMaxDecodedBytes >> 20));
}

bool withinBounds(QSize size) {
    return size.width() > 0 && size.height() > 0 && size.width() <= kMaxSide && size.height() <= kMaxSide &&
           qint64(size.width()) * size.height() * 4 <= kMaxDecodedBytes;
}

ReadResult readImage(const QString& path, QSize covering) {
    const platform::files::ReadResult file = platform::files::readRegular(path, kMaxDecodedBytes);
    if (!file.error.isEmpty()) return {{}, file.error};
    const QByteArray& data = file.data;

    ReadResult result;
    if (isHeif(data)) {
        result = readHeif(data);
        if (!result.image.isNull()) {
            const QSize smaller = coveringSize(result.image.size(), covering);
            if (smaller.isValid())
                result.image = result.image.scaled(smaller, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return result;
    }

    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize header = reader.size();
    if (header.isValid() && !withinBounds(header)) return {{}, tooLarge(header)};
    if (reader.format() == "jpeg" && !jpegIsComplete(data))
        return {{}, QStringLiteral("truncated or corrupt JPEG file")};
    if (header.isValid()) {
        const QSize smaller = coveringSize(header, covering);
        if (smaller.isValid()) reader.setScaledSize(smaller);
    }

    result.image = reader.read();
    if (result.image.isNull()) return {{}, QStringLiteral("not an image: %1").arg(reader.errorString())};
    if (!header.isValid() && !withinBounds(result.image.size())) return {{}, tooLarge(result.image.size())};
    return result;
}

} // namespace wallpaper
