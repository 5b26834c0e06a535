#pragma once

// Image files for the wallpaper tests and benchmark: pictures with known
// colours, HEIC made with heif-enc, and files that lie about their size.
// Free of GoogleTest.

#include "SessionTools.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QtEndian>
#include <cmath>

namespace test {

// Three horizontal bands (green, magenta, yellow) over a left-to-right red
// ramp in blue: a wrong channel order, orientation or crop shows.
inline QImage bandedPicture(int width, int height, bool alpha = false) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            QColor c = y < height / 3       ? QColor(0x20, 0xc0, 0x40)
                       : y < 2 * height / 3 ? QColor(0xd0, 0x30, 0xb0)
                                            : QColor(0xf0, 0xe0, 0x30);
            if (alpha) c.setAlpha(x < width / 2 ? 255 : 96);
            image.setPixelColor(x, y, c);
        }
    }
    return image;
}

// Something like a camera photo: smooth shapes and sensor noise.
inline QImage photoLikePicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double v = 0.5 + 0.25 * std::sin(x * 0.003 + y * 0.002) +
                             0.25 * std::sin(x * 0.011 * std::cos(y * 0.001));
            const int n = int(rng.bounded(9)) - 4;
            line[x] = qRgb(qBound(0, int(v * 200) + n, 255),
                           qBound(0, int((1 - v) * 180 + y * 60 / height) + n, 255),
                           qBound(0, int(120 + 100 * std::sin(y * 0.004)) + n, 255));
        }
    }
    return image;
}

// Equal within what lossy coding leaves (8 per channel).
inline bool near(const QColor& a, const QColor& b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A HEIC of `png` at `heic`, made by heif-enc (lossy, at `quality`).
inline bool makeHeic(const QString& png, const QString& heic, int quality = 90) {
    return run(QStringLiteral("heif-enc"),
               {QStringLiteral("-q"), QString::number(quality), png, QStringLiteral("-o"), heic}, 120000)
        .ok();
}

inline quint32 crc32Of(const char* data, qsizetype size) {
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= quint8(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid small PNG whose header claims `width` x `height`.
inline QByteArray pngClaiming(quint32 width, quint32 height) {
    QByteArray png;
    {
        QImage small(4, 4, QImage::Format_RGB32);
        small.fill(Qt::white);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "png");
    }
    // IHDR data starts at 16: width, height; its CRC follows the 13 data bytes.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    qToBigEndian(crc32Of(png.constData() + 12, 17), png.data() + 29);
    return png;
}

// A HEIF file whose 'ispe' boxes claim `width` x `height`.
inline QByteArray heifClaiming(QByteArray heif, quint32 width, quint32 height) {
    for (qsizetype at = heif.indexOf("ispe"); at >= 0; at = heif.indexOf("ispe", at + 4)) {
        qToBigEndian(width, heif.data() + at + 8); // after type, version and flags
        qToBigEndian(height, heif.data() + at + 12);
    }
    return heif;
}

} // namespace test
