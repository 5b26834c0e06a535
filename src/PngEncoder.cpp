/*
 * Encodes a QImage as PNG. Its rows become strips that are deflated on parallel threads, each as
 * raw deflate with its own Adler-32 and filtered length, so the checksums combine without
 * rereading rows. The joined zlib stream is split into IDAT chunks of at most 1 MiB between IHDR
 * and IEND.
 */
#include "PngEncoder.h"

#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <thread>
#include <vector>
#include <zlib.h>

namespace wallpaper {

namespace {

constexpr int kLevel = 1;
// A strip gets at least 64 rows, so a 100-row image is one strip.
constexpr int kMinRowsPerStrip = 64;
constexpr qsizetype kMaxChunk = qsizetype(1) << 20;

struct Strip {
    std::vector<uint8_t> deflated;
    uLong adler = 1;
    uLong length = 0; // filtered bytes, for joining the checksums
    // Stays false unless deflate took all input and ended as required; any false strip makes
    // encodePng return empty.
    bool ok = false;
};

// Rows [first, last) as filter type 1 (Sub: each byte minus the one a pixel
// to its left), deflated as raw data that a later strip can continue.
void deflateStrip(const QImage& image, int first, int last, bool final, Strip& strip) {
    const int pixel = image.hasAlphaChannel() ? 4 : 3;
    const qsizetype rowBytes = qsizetype(image.width()) * pixel;
    // One filter byte per row: width 100 RGB with 64 rows gives 301 * 64 = 19264 bytes.
    std::vector<uint8_t> filtered(size_t((rowBytes + 1) * (last - first)));
    uint8_t* out = filtered.data();
    for (int y = first; y < last; ++y) {
        const uint8_t* row = image.constScanLine(y);
        *out++ = 1;
        std::copy(row, row + pixel, out);
        // Differences wrap modulo 256 in uint8_t, as the Sub filter defines.
        for (qsizetype i = pixel; i < rowBytes; ++i)
            out[i] = uint8_t(row[i] - row[i - pixel]);
        out += rowBytes;
    }
    strip.length = uLong(filtered.size());
    strip.adler = adler32(1, filtered.data(), uInt(filtered.size()));

    z_stream z{};
    // Window bits -15 give raw deflate with no zlib header or trailer, so strips concatenate; a
    // failed init leaves ok false.
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    strip.deflated.resize(deflateBound(&z, uLong(filtered.size())) + 16);
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    z.next_out = strip.deflated.data();
    z.avail_out = uInt(strip.deflated.size());
    // A sync flush ends a middle strip on a byte boundary without a final block; only the last
    // strip finishes the stream.
    const int status = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
    strip.ok = final ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
    strip.deflated.resize(strip.deflated.size() - z.avail_out);
    deflateEnd(&z);
}

// PNG chunk layout: the big-endian length of the data alone, then the type, the data, and a CRC-32
// over type and data.
void appendChunk(QByteArray& png, const char type[4], const char* data, qsizetype size) {
    char length[4];
    qToBigEndian(quint32(size), length);
    png.append(length, 4);
    const qsizetype start = png.size();
    png.append(type, 4);
    png.append(data, size);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + start), uInt(size + 4));
    char crcBytes[4];
    qToBigEndian(quint32(crc), crcBytes);
    png.append(crcBytes, 4);
}

} // namespace

QByteArray encodePng(const QImage& source) {
    if (source.isNull()) return {};
    const bool alpha = source.hasAlphaChannel();
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull()) return {};

    // Each strip is at most 4 GiB of zlib input: the bounded images stay far below.
    const int height = image.height();
    // Height 1000 with 8 ideal threads gives min(8, 15) = 8 strips; height 30 gives 0, which is
    // clamped to 1.
    const int strips = std::clamp(std::min(QThread::idealThreadCount(), height / kMinRowsPerStrip), 1, 16);
    std::vector<Strip> parts(static_cast<size_t>(strips));
    auto work = [&](int k) {
        // Integer bounds split the rows without gaps: height 1000 in 8 strips puts rows 125 to 249
        // in strip 1.
        deflateStrip(image, height * k / strips, height * (k + 1) / strips, k == strips - 1,
                     parts[size_t(k)]);
    };
    std::vector<std::thread> helpers;
    for (int k = 1; k < strips; ++k)
        helpers.emplace_back(work, k);
    work(0);
    for (auto& helper : helpers)
        helper.join();

    QByteArray stream("\x78\x01", 2); // zlib header: deflate, 32 KiB window, fastest
    uLong adler = 1;
    for (const Strip& part : parts) {
        if (!part.ok) return {};
        stream.append(reinterpret_cast<const char*>(part.deflated.data()), qsizetype(part.deflated.size()));
        // Combining in strip order yields the Adler-32 of all filtered rows.
        adler = adler32_combine(adler, part.adler, z_off_t(part.length));
    }
    char checksum[4];
    qToBigEndian(quint32(adler), checksum);
    stream.append(checksum, 4);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(stream.size() + stream.size() / kMaxChunk * 12 + 64);
    char header[13];
    qToBigEndian(quint32(image.width()), header);
    qToBigEndian(quint32(height), header + 4);
    header[8] = 8;                            // bits per sample
    header[9] = alpha ? 6 : 2;                // RGBA or RGB
    header[10] = header[11] = header[12] = 0; // deflate, adaptive filtering, no interlace
    appendChunk(png, "IHDR", header, 13);
    // A 2.5 MiB stream gives IDAT chunks of 1, 1 and 0.5 MiB.
    for (qsizetype at = 0; at < stream.size(); at += kMaxChunk)
        appendChunk(png, "IDAT", stream.constData() + at, std::min(kMaxChunk, stream.size() - at));
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace wallpaper
